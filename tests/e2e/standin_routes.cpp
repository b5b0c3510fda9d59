/*
 * Turns the Host header and path of a request into the decisions the server acts on. A header goes
 * through host_name first, since host_role compares exact lower-case names; an empty name falls
 * into kOther. A path goes through page_file, whose result is joined to a folder and also picks
 * the content type. Nothing here touches the disk, so an accepted path may still name no file.
 */
#include "tests/e2e/standin_routes.h"

#include <algorithm>
#include <array>
#include <utility>

namespace cuspira::e2e {
namespace {

bool is_path_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-' || c == '/';
}

// The dot check keeps matches on label borders: `a.b.localhost` is under `b.localhost`,
// `ab.localhost` is not.
bool ends_with_label(std::string_view host, std::string_view domain) {
  return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                            host[host.size() - domain.size() - 1] == '.');
}

}  // namespace

std::string host_name(std::string_view header) {
  std::string_view name = header;
  if (name.starts_with('[')) return "";  // literal IPv6: never one of our hosts
  if (const auto colon = name.find(':'); colon != std::string_view::npos) {
    name = name.substr(0, colon);
  }
  // Runs after the port is cut, as the dot is last only then: `App.Test.:80` becomes `App.Test.`,
  // then `App.Test`.
  if (name.ends_with('.')) name.remove_suffix(1);
  std::string out;
  for (char c : name) {
    if (!(is_path_char(c) && c != '/' && c != '_')) return "";
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  return out;
}

HostRole host_role(std::string_view name) {
  if (name == kAppHost || name == kLookupAppHost) return HostRole::kApp;
  if (ends_with_label(name, kUpdatesHost)) return HostRole::kUpdates;
  return HostRole::kOther;
}

std::optional<std::string> page_file(std::string_view path) {
  if (!path.starts_with('/') || path.size() > 512) return std::nullopt;
  if (!std::all_of(path.begin(), path.end(), is_path_char)) return std::nullopt;
  std::string rel(path.substr(1));
  if (rel.empty() || rel.ends_with('/')) rel += "index.html";
  std::size_t start = 0;
  // `a/b.html` has 8 characters: its segments start at 0 and 2, then start becomes 9 and the loop
  // ends.
  while (start <= rel.size()) {
    std::size_t slash = rel.find('/', start);
    if (slash == std::string::npos) slash = rel.size();
    const std::string_view segment(rel.data() + start, slash - start);
    if (segment.empty() || segment.starts_with('.')) return std::nullopt;
    start = slash + 1;
  }
  return rel;
}

bool valid_scenario_name(std::string_view name) {
  // With no dot or slash allowed, a name joined to a folder and `.html` stays in that folder.
  return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::string_view content_type_for(std::string_view file) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  for (const auto& [ext, type] : kTypes) {
    if (file.ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

}  // namespace cuspira::e2e
