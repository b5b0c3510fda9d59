// The update component, registered as "updater": validates its settings when the
// application is built and offers update commands that no page is granted. Placeholder
// until the update settings validation is wired in.
#pragma once

#include "shell/app.h"

namespace cuspira::components {

class UpdaterComponent final : public casement::Component {};

}  // namespace cuspira::components
