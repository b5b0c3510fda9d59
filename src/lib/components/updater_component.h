// The update component, registered as "updater": decodes and validates its settings when
// the application is built (a bad setting fails the build) and keeps them for the run.
// Its page commands are granted to no page and the program never calls it.
#pragma once

#include <optional>

#include "shell/app.h"
#include "update/updater.h"

namespace cuspira::components {

class UpdaterComponent final : public casement::Component {
 public:
  // Called once by the application build on the main thread with the "updater" entry.
  Status setup(casement::App&, const nlohmann::json* settings) override {
    CUSPIRA_TRY(decoded, update::setup_updater(settings));
    settings_ = std::move(*decoded);
    return ok_status();
  }

 private:
  std::optional<update::UpdaterSettings> settings_;
};

}  // namespace cuspira::components
