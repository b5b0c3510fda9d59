// The deep-link component, registered as "deep-link": receives URLs of the program's own
// scheme from the operating system (through App::set_open_urls_handler) and emits them
// to pages and native listeners. Placeholder: until it is filled, delivered URLs are
// dropped.
#pragma once

#include "shell/app.h"

namespace cuspira::components {

class DeepLinkComponent final : public casement::Component {};

}  // namespace cuspira::components
