// The update component, registered as "updater": decodes and validates its settings when
// the application is built (a bad setting fails the build) and keeps them for the run.
// Its page commands are granted to no page and the program never calls it.
#pragma once

#include <optional>

#include "shell/app.h"

#if CUSPIRA_HAVE_UPDATE
#include "update/updater.h"
#endif

namespace cuspira::components {

class UpdaterComponent final : public casement::Component {
 public:
  // Called once by the application build on the main thread with the "updater" entry.
  Status setup(casement::App&, const nlohmann::json* settings) override {
#if CUSPIRA_HAVE_UPDATE
    auto decoded = update::setup_updater(settings);
    if (!decoded) return Error{decoded.error()};
    settings_ = std::move(*decoded);
#else
    (void)settings;  // TODO(update): validated once the update library is built in.
#endif
    return ok_status();
  }

 private:
#if CUSPIRA_HAVE_UPDATE
  std::optional<update::UpdaterSettings> settings_;
#endif
};

}  // namespace cuspira::components
