// Which top-level document each web view shows, as far as the bridge is concerned: the
// shell reports every main-frame commit, and the bridge ties answers, listeners and
// channel messages to the document that was current when a request arrived.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/types.h"
#include "url/url.h"

namespace cuspira::bridge {

// Whether `url` has exactly the scheme, host and port of `app` (the web app's base URL):
// the only documents that are the web app's own. Pure; any thread.
bool same_origin(const url::Url& url, const url::Url& app);

class Documents {
 public:
  explicit Documents(url::Url app) : app_(std::move(app)) {}

  // A new document was committed in `webview` at `url` (main thread, from the shell).
  // Returns the new document.
  DocumentRef committed(std::string_view webview, std::string_view url);
  // The web view's current document; generation 0 before its first commit. Any thread.
  DocumentRef current(std::string_view webview) const;
  // The current document and whether it is on exactly the web app's origin, from one
  // look at the table. Any thread.
  struct Current {
    DocumentRef document;
    bool app = false;
  };
  Current current_with_origin(std::string_view webview) const;
  // The URL the current document was committed at, parsed once at the commit; none before
  // the first commit or when that URL is not a valid URL. Any thread.
  std::optional<url::Url> current_url(std::string_view webview) const;
  // Whether `document` is still its web view's current document. Any thread.
  bool is_current(const DocumentRef& document) const;
  // Whether `document` is current and on exactly the web app's origin. Any thread.
  bool is_app_document(const DocumentRef& document) const;
  // Forgets a web view that has gone (main thread).
  void forget(std::string_view webview);

 private:
  struct Entry {
    std::uint64_t generation = 0;
    std::optional<url::Url> url;
    bool app = false;
  };
  url::Url app_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
  // Generations keep counting across a web view that went and came back under the same
  // label, so an old reference never matches a new document.
  std::uint64_t next_generation_ = 1;
};

}  // namespace cuspira::bridge
