// Requests the bridge drops on purpose (a wrong invoke key) must stay unanswered, so the
// page's request stays pending. The shell hands their native handles here instead of
// failing them. Their number is capped per web view, so a page that sends such requests
// in a loop cannot make the program hold on to more and more of them.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace cuspira::bridge {

class ParkedRequests {
 public:
  // How many requests one web view may have parked; past it the oldest is let go.
  static constexpr std::size_t kPerWebview = 32;

  // Keeps `request` for `webview`. When the web view already has kPerWebview parked, the
  // oldest is released: its handle is destroyed, which ends it without an answer. Main
  // thread.
  void park(std::string_view webview, std::shared_ptr<void> request);
  // Releases every request parked for `webview` (its document was replaced, or it has
  // gone). Main thread.
  void release(std::string_view webview);
  std::size_t count(std::string_view webview) const;

 private:
  std::map<std::string, std::deque<std::shared_ptr<void>>, std::less<>> parked_;
};

}  // namespace cuspira::bridge
