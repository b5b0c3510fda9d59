/*
 * Holds shared request handles in one queue per web view, oldest first. park adds at the back and
 * drops from the front at the cap, while release empties a web view's queue at once.
 */
#include "bridge/parked.h"

#include <utility>

#include "common/main_thread.h"

namespace cuspira::bridge {

void ParkedRequests::park(std::string_view webview, std::shared_ptr<void> request) {
  CUSPIRA_ASSERT_MAIN_THREAD();
  auto it = parked_.find(webview);
  if (it == parked_.end())
    it = parked_.emplace(std::string(webview), std::deque<std::shared_ptr<void>>{}).first;
  std::shared_ptr<void> oldest;
  if (it->second.size() >= kPerWebview) {
    oldest = std::move(it->second.front());
    it->second.pop_front();
  }
  it->second.push_back(std::move(request));
  // `oldest` goes here, after the table is consistent again: its destructor may call
  // back into the shell.
}

void ParkedRequests::release(std::string_view webview) {
  CUSPIRA_ASSERT_MAIN_THREAD();
  auto it = parked_.find(webview);
  if (it == parked_.end()) return;
  // Moved out before the erase, so the handles are let go on return, when a destructor that calls
  // back already finds the entry gone.
  auto requests = std::move(it->second);
  parked_.erase(it);
}

std::size_t ParkedRequests::count(std::string_view webview) const {
  auto it = parked_.find(webview);
  return it == parked_.end() ? 0 : it->second.size();
}

}  // namespace cuspira::bridge
