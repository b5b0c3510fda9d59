#include "src/lib/components/deep_link_component.h"

#include <algorithm>
#include <utility>

#include "bridge/bridge.h"

namespace cuspira::components {
namespace {

constexpr std::string_view kSettingsError = "deep-link settings: ";

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A URL scheme name: an ASCII letter, then letters, digits, "+", "-" or ".".
bool is_scheme_name(std::string_view name) {
  if (name.empty() || !is_ascii_alpha(name.front())) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return is_ascii_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

Error settings_error(const std::string& what) { return Error{std::string(kSettingsError) + what}; }

Result<std::vector<std::string>> read_scheme_list(const nlohmann::json& list) {
  if (!list.is_array()) return settings_error("`desktop.schemes` must be an array of scheme names");
  std::vector<std::string> schemes;
  for (const auto& entry : list) {
    if (!entry.is_string()) {
      return settings_error("`desktop.schemes` holds a " + std::string(entry.type_name()) +
                            ", expected a scheme name");
    }
    const auto& name = entry.get_ref<const std::string&>();
    if (!is_scheme_name(name)) {
      const auto quoted =
          nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      return settings_error(quoted + " is not a URL scheme name");
    }
    schemes.push_back(lower_ascii(name));
  }
  return schemes;
}

}  // namespace

Result<std::vector<std::string>> deep_link_schemes(const nlohmann::json* settings) {
  if (settings == nullptr) return std::vector<std::string>{};
  if (!settings->is_object()) return settings_error("the entry must be an object");
  const auto desktop = settings->find("desktop");
  if (desktop == settings->end()) return std::vector<std::string>{};
  if (!desktop->is_object()) return settings_error("`desktop` must be an object");
  const auto list = desktop->find("schemes");
  if (list == desktop->end()) return std::vector<std::string>{};
  return read_scheme_list(*list);
}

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

Status DeepLinkComponent::configure(const nlohmann::json* settings) {
  CUSPIRA_TRY(schemes, deep_link_schemes(settings));
  schemes_ = std::move(*schemes);
  return ok_status();
}

Status DeepLinkComponent::setup(casement::App& app, const nlohmann::json* settings) {
  if (auto status = configure(settings); !status) return status;
  app.set_open_urls_handler([this, &app](const std::vector<std::string>& urls) {
    deliver(urls, [&app](std::string_view event, const nlohmann::json& payload) {
      // Pages first, then native listeners; a failed emission changes nothing here.
      (void)app.bridge().events().emit(event, payload);
    });
  });
  return ok_status();
}

casement::CommandAnswer DeepLinkComponent::handle_command(casement::App&,
                                                          const casement::CommandRequest&) {
  return casement::CommandAnswer::kNotHandled;
}

void DeepLinkComponent::deliver(const std::vector<std::string>& delivered, const Emit& emit) {
  auto urls = accepted_deep_links(delivered, schemes_);
  if (urls.empty()) return;
  emit(kNewUrlEvent, deep_link_payload(urls));
  std::lock_guard lock(mutex_);
  current_ = std::move(urls);
}

std::optional<std::vector<url::Url>> DeepLinkComponent::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

}  // namespace cuspira::components
