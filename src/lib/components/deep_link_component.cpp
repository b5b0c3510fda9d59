/*
 * Filters the URLs handed over by the system, announces those that pass and remembers them. setup
 * stores the configured schemes and installs a handler that calls deliver with an emitter bound to
 * the app's bridge; deliver then filters, emits and stores, in that order. The mutex covers only
 * the stored list, not the schemes.
 */
#include "src/lib/components/deep_link_component.h"

#include <algorithm>
#include <utility>

#include "bridge/bridge.h"
#include "config/app_config.h"

namespace cuspira::components {
std::vector<url::Url> accepted_deep_links(const std::vector<std::string>& delivered,
                                          const std::vector<std::string>& schemes) {
  std::vector<url::Url> accepted;
  for (const auto& text : delivered) {
    auto parsed = url::parse(text);
    if (!parsed) continue;
    const auto scheme = parsed->scheme();
    if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) continue;
    accepted.push_back(std::move(*parsed));
  }
  return accepted;
}

nlohmann::json deep_link_payload(const std::vector<url::Url>& urls) {
  auto payload = nlohmann::json::array();
  for (const auto& u : urls) payload.push_back(std::string(u.href()));
  return payload;
}

void DeepLinkComponent::configure(std::vector<std::string> schemes) {
  schemes_ = std::move(schemes);
}

Status DeepLinkComponent::setup(casement::App& app, const nlohmann::json* /*settings*/) {
  configure(app.config().deep_link_schemes());
  app.set_open_urls_handler([this, &app](const std::vector<std::string>& urls) {
    deliver(urls, [&app](std::string_view event, const nlohmann::json& payload) {
      // Pages first, then native listeners; a failed emission changes nothing here.
      (void)app.bridge().events().emit(event, payload);
    });
  });
  return ok_status();
}

void DeepLinkComponent::deliver(const std::vector<std::string>& delivered, const Emit& emit) {
  auto urls = accepted_deep_links(delivered, schemes_);
  // A delivery with nothing accepted emits no event and leaves the previous list in place.
  if (urls.empty()) return;
  // Emitting happens before the lock is taken, so a listener may call current() without deadlock;
  // it still sees the previous delivery.
  emit(kNewUrlEvent, deep_link_payload(urls));
  std::lock_guard lock(mutex_);
  current_ = std::move(urls);
}

std::optional<std::vector<url::Url>> DeepLinkComponent::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

}  // namespace cuspira::components
