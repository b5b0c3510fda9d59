// The outside-link component, registered as "shell": opens URLs in the system's default
// handler and adds the link-click script to every page. Placeholder until the page
// bridge provides its commands and script.
#pragma once

#include "shell/app.h"

namespace cuspira::components {

class ShellComponent final : public casement::Component {};

}  // namespace cuspira::components
