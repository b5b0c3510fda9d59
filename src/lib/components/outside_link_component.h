// The outside-link component, registered as "shell": adds the link-click script to every
// page, which hands clicks on "_blank" links to web, mail and phone addresses to its
// "open" command. No page is granted that command (or any other of this component), so
// in this program the click's call is always refused; the links reach the browser
// through the navigation policy instead.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/app.h"

namespace cuspira::components {

// The address "open" would hand to the launcher, from the command's arguments
// {"path": <text>, "with": <absent or null>}: the serialisation of `path` parsed as an
// absolute http, https, mailto or tel URL. Anything else is an error: a missing or
// non-text path, another scheme (file URLs, custom schemes), or a chosen program in
// `with` (only the system launcher ever runs). Pure; any thread.
Result<std::string> open_target(const nlohmann::json& args);

class OutsideLinkComponent final : public casement::Component {
 public:
  // Starts the launcher with one address; the returned child is reaped by the caller.
  using StartLauncher = std::function<Result<int>(std::string_view url_text)>;

  // The default starts the build's launcher (settings::launcher()).
  OutsideLinkComponent();
  explicit OutsideLinkComponent(StartLauncher start) : start_(std::move(start)) {}

  // The outside-link click script. Called by the shell on the main thread per window.
  std::optional<std::string> page_script() const override;

  // Its one command, "open": hands the checked address to the launcher as its one
  // argument and answers null; refused arguments and a failed start answer their error.
  // The process commands "execute", "spawn", "stdin_write" and "kill" are not carried:
  // the bridge answers that they are not found. Runs on the main thread, only when a
  // permission grants the command.
  bridge::CommandTable commands(casement::App& app) override;

 private:
  StartLauncher start_;
};

}  // namespace cuspira::components
