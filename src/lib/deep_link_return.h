// The sign-in return, wired into the running program: a native listener of the
// deep-link event that maps the first delivered URL onto the web app and has the main
// window's page go there, then asks for the window to take focus.
#pragma once

#include <memory>
#include <string_view>

#include "common/result.h"
#include "shell/app.h"
#include "src/deep_link.h"

namespace cuspira {

// Finds the shell's open windows for handle_deep_link. Holds the window it last
// returned until the next lookup or its own end, so the borrowed pointer stays valid.
// Made per event on the main thread; `app` must outlive it.
class ShellWindowFinder final : public WindowFinder {
 public:
  explicit ShellWindowFinder(casement::App& app) : app_(app) {}
  WebWindow* find_web_window(std::string_view label) override;

 private:
  class Adapter final : public WebWindow {
   public:
    std::shared_ptr<casement::Window> window;
    Status evaluate_script(std::string_view script) override;
    Status request_focus() override;
    Status leave_page_for(std::string_view url) override;
  };
  casement::App& app_;
  Adapter found_;
};

// One deep-link event as the native listener handles it: the payload's URLs go to
// handle_deep_link(urls, windows, base_url_text); a payload that is not a JSON list of
// absolute URLs is ignored. Runs on the emitting thread (the main thread); reports nothing.
void on_deep_link_event(std::string_view payload_json, WindowFinder& windows,
                        std::string_view base_url_text);

// Subscribes on_deep_link_event, with a ShellWindowFinder made per event and the web app's
// origin from the application's configuration, to
// "deep-link://new-url" for the rest of the run. Called once, as the setup hook's last step, on the
// main thread; fails only when the bridge refuses the subscription.
Status subscribe_to_deep_links(casement::App& app);

}  // namespace cuspira
