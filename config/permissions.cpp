/*
 * Decides whether a page may run a native command. Permission identifiers are expanded through the
 * core group list into keys of the form "plugin:group|command", and core_default turns those keys
 * into a table of grants. For a request, classify_origin first reduces the page URL to local or
 * remote; decide then looks the key up among the denials and the grants, and checks origin and
 * caller labels against the entries found. Lookup is by exact key, so callers must spell keys just
 * as command_key does.
 */
#include "config/permissions.h"

#include <algorithm>

#include "common/names.h"

namespace cuspira::config {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";
constexpr std::string_view kMainWindow = "main";

// Iterative glob with single-star backtracking: linear in practice, never recursive.
bool glob_match_impl(std::string_view p, std::string_view t) {
  size_t pi = 0, ti = 0;
  // These remember the latest star and the text position where its run ends for now. For "m*n"
  // against "main" the star first takes nothing, then "a", then "ai", after which "n" matches.
  size_t star = std::string_view::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == t[ti])) {
      ++pi;
      ++ti;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ti;
    } else if (star != std::string_view::npos) {
      // On a mismatch after a star, the star takes one more byte and the pattern is retried from
      // just past it. Going back to an earlier star is not needed.
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // The text is used up here, so any pattern left over means no match: "ab" fails on "a".
  return pi == p.size();
}

// An empty pattern list matches nothing, so an entry without web view patterns can match only
// through its window patterns.
bool any_match(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return glob_match(p, label); });
}

bool origin_matches(const PermissionEntry& entry, const RequestOrigin& origin) {
  if (entry.origin_kind != origin.kind) return false;
  // For a local entry the URL pattern is not read, and classify_origin leaves the URL of a local
  // origin empty.
  return origin.is_local() || glob_match(entry.remote_url_pattern, origin.url);
}

bool caller_matches(const PermissionEntry& entry, const CallerLabels& caller) {
  return any_match(entry.window_patterns, caller.window) ||
         any_match(entry.webview_patterns, caller.webview);
}

PermissionEntry local_main_window_entry() {
  PermissionEntry entry;
  entry.origin_kind = RequestOrigin::Kind::kLocal;
  entry.window_patterns = {std::string(kMainWindow)};
  return entry;
}

// Group "menu" and command "append" give "plugin:menu|append". The group keeps apart commands that
// share a name, such as "is_enabled" in window and menu.
std::string command_key(std::string_view group, std::string_view command) {
  std::string key(kPluginPrefix);
  key.append(group).append("|").append(command);
  return key;
}

// The pointer refers into the static list of core_groups, so it stays valid after the return; null
// means there is no such group.
const CoreGroup* find_group(std::string_view name) {
  for (const auto& g : core_groups()) {
    if (g.name == name) return &g;
  }
  return nullptr;
}

void append_group(const CoreGroup& group, std::vector<std::string>& keys) {
  for (auto command : group.commands) keys.push_back(command_key(group.name, command));
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  return glob_match_impl(pattern, text);
}

RequestOrigin classify_origin(const url::Url& origin, const url::Url& frontend,
                              std::span<const std::string> app_schemes) {
  const bool shell_local = origin.scheme() == names::kLocalScheme && origin.has_host() &&
                           origin.hostname() == "localhost";
  // The port counts in this rule, while the shell's own scheme above is accepted on any port.
  const bool same_as_frontend =
      origin.scheme() == frontend.scheme() && origin.has_host() == frontend.has_host() &&
      origin.hostname() == frontend.hostname() && origin.port() == frontend.port();
  const bool app_scheme = std::any_of(app_schemes.begin(), app_schemes.end(),
                                      [&](const std::string& s) { return origin.scheme() == s; });
  if (shell_local || same_as_frontend || app_scheme) return {RequestOrigin::Kind::kLocal, ""};
  return {RequestOrigin::Kind::kRemote, std::string(origin.href())};
}

const std::vector<CoreGroup>& core_groups() {
  // Built on the first call, which C++ makes thread-safe, and reused afterwards. A command added
  // here also joins "core:default", and core_default then grants it to local pages in the main
  // window.
  static const std::vector<CoreGroup> groups = {
      {"path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
        "is_absolute"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}},
      {"window", {"get_all_windows",    "scale_factor",
                  "inner_position",     "outer_position",
                  "inner_size",         "outer_size",
                  "is_fullscreen",      "is_minimized",
                  "is_maximized",       "is_focused",
                  "is_decorated",       "is_resizable",
                  "is_maximizable",     "is_minimizable",
                  "is_closable",        "is_visible",
                  "is_enabled",         "title",
                  "current_monitor",    "primary_monitor",
                  "monitor_from_point", "available_monitors",
                  "cursor_position",    "theme",
                  "is_always_on_top",   "activity_name",
                  "scene_identifier",   "internal_toggle_maximize"}},
      {"webview",
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"app",
       {"version", "name", names::kShellVersionCommand, "identifier", "bundle_type",
        "register_listener", "remove_listener", "supports_multiple_windows"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"resources", {"close"}},
      {"menu",
       {"new",
        "append",
        "prepend",
        "insert",
        "remove",
        "remove_at",
        "items",
        "get",
        "popup",
        "create_default",
        "set_as_app_menu",
        "set_as_window_menu",
        "text",
        "set_text",
        "is_enabled",
        "set_enabled",
        "set_accelerator",
        "set_as_windows_menu_for_nsapp",
        "set_as_help_menu_for_nsapp",
        "is_checked",
        "set_checked",
        "set_icon"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
        "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
        "set_show_menu_on_left_click"}},
  };
  return groups;
}

std::string allow_permission_name(std::string_view command) {
  std::string name = "allow-";
  for (char c : command) name.push_back(c == '_' ? '-' : c);
  return name;
}

Result<std::vector<std::string>> resolve_permission(std::string_view identifier) {
  std::vector<std::string> keys;
  if (identifier == "core:default") {
    for (const auto& g : core_groups()) append_group(g, keys);
    return keys;
  }
  constexpr std::string_view kCore = "core:";
  // The search starts after "core:" and so finds the colon that ends the group. In
  // "core:window:allow-title" that is index 11, which gives the group "window" and the rest
  // "allow-title".
  const auto colon = identifier.find(':', kCore.size());
  if (identifier.substr(0, kCore.size()) == kCore && colon != std::string_view::npos) {
    const CoreGroup* group = find_group(identifier.substr(kCore.size(), colon - kCore.size()));
    const std::string_view rest = identifier.substr(colon + 1);
    if (group != nullptr && rest == "default") {
      append_group(*group, keys);
      return keys;
    }
    // An unknown group loops over an empty list and falls through to the error. Each command is
    // converted to its permission name before comparing, so an identifier written with underscores
    // is not found.
    for (auto command : group != nullptr ? group->commands : std::vector<std::string_view>{}) {
      if (allow_permission_name(command) == rest) {
        keys.push_back(command_key(group->name, command));
        return keys;
      }
    }
  }
  return Error{"unknown permission " + std::string(identifier)};
}

Permissions Permissions::core_default() {
  PermissionMap allowed;
  auto keys = resolve_permission("core:default");
  // The result is read without a check because resolve_permission returns the keys for
  // "core:default" before it reaches any path that fails.
  for (auto& key : keys.value()) allowed[std::move(key)].push_back(local_main_window_entry());
  return Permissions(std::move(allowed), {});
}

std::string not_allowed_message(std::string_view command_key) {
  return "Command " + std::string(command_key) + " not allowed by ACL";
}

Result<Grant> Permissions::decide(std::string_view command_key, const CallerLabels& caller,
                                  const RequestOrigin& origin) const {
  // Denials are looked up first, so they win over any grant. They are matched by origin alone; the
  // caller's labels play no part.
  if (auto it = denied_.find(command_key); it != denied_.end()) {
    for (const auto& entry : it->second) {
      if (origin_matches(entry, origin)) return Error{not_allowed_message(command_key)};
    }
  }
  Grant grant;
  if (auto it = allowed_.find(command_key); it != allowed_.end()) {
    for (const auto& entry : it->second) {
      if (origin_matches(entry, origin) && caller_matches(entry, caller)) {
        grant.entries.push_back(&entry);
      }
    }
  }
  if (!grant.entries.empty()) return grant;
  // No grant matched. Under core_default, "plugin:window|title" from a local page in a window
  // labelled "settings" ends here and is refused, while a bare command name passes with an empty
  // grant.
  const bool component_command = command_key.substr(0, kPluginPrefix.size()) == kPluginPrefix;
  if (component_command && command_key != names::kChannelFetchKey) {
    return Error{not_allowed_message(command_key)};
  }
  return grant;
}

}  // namespace cuspira::config
