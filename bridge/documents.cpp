/*
 * Keeps one entry per web view label with the generation, URL and origin verdict of its current
 * document. Each commit replaces the entry under a fresh generation, so references handed out
 * earlier stop matching. One lock guards the table, and lookups return copies, so nothing points
 * into it after the lock is gone.
 */
#include "bridge/documents.h"

namespace cuspira::bridge {

bool same_origin(const url::Url& url, const url::Url& app) {
  // Two URLs without a host do not count as the same origin, even if all else is equal.
  return url.scheme() == app.scheme() && url.has_host() && app.has_host() &&
         url.hostname() == app.hostname() && url.port() == app.port();
}

DocumentRef Documents::committed(std::string_view webview, std::string_view url) {
  std::optional<url::Url> kept = url::parse_optional(url);
  // Decided before the URL is moved into the entry. A URL that does not parse counts as foreign.
  const bool app = kept && same_origin(*kept, app_);
  std::lock_guard lock(mutex_);
  auto it = entries_.find(webview);
  if (it == entries_.end()) it = entries_.emplace(std::string(webview), Entry{}).first;
  it->second = Entry{next_generation_++, std::move(kept), app};
  return DocumentRef{std::string(webview), it->second.generation};
}

DocumentRef Documents::current(std::string_view webview) const {
  return current_with_origin(webview).document;
}

Documents::Current Documents::current_with_origin(std::string_view webview) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(webview);
  if (it == entries_.end()) return Current{DocumentRef{std::string(webview), 0}, false};
  return Current{DocumentRef{std::string(webview), it->second.generation}, it->second.app};
}

std::optional<url::Url> Documents::current_url(std::string_view webview) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(webview);
  return it == entries_.end() ? std::nullopt : it->second.url;
}

bool Documents::is_current(const DocumentRef& document) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(document.webview);
  // Generations start at 1, so a reference with generation 0 is current just as long as the web
  // view has no entry.
  const std::uint64_t generation = it == entries_.end() ? 0 : it->second.generation;
  return generation == document.generation;
}

bool Documents::is_app_document(const DocumentRef& document) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(document.webview);
  return it != entries_.end() && it->second.generation == document.generation && it->second.app;
}

void Documents::forget(std::string_view webview) {
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(webview); it != entries_.end()) entries_.erase(it);
}

}  // namespace cuspira::bridge
