// The page permissions: which native commands a page may invoke through the bridge,
// from which windows and which page origins. The table is built once with the
// configuration and never changes while the program runs; every bridge request is
// decided against it before dispatch.
//
// Toolkit-free: the web view adapter only supplies labels and the page URL.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "url/url.h"

namespace cuspira::config {

// Matches `text` against a glob `pattern`: "*" stands for any run of characters
// (also empty), "?" for exactly one byte, every other byte for itself.
// Pure function, any thread.
bool glob_match(std::string_view pattern, std::string_view text);

// Whether a page origin counts as the application's own (local) or not (remote).
struct RequestOrigin {
  enum class Kind { kLocal, kRemote };
  Kind kind = Kind::kRemote;
  std::string url;  // the origin URL's serialisation; meaningful for remote origins
  bool is_local() const { return kind == Kind::kLocal; }
};

// Classifies the URL a request came from. It is local when, tried in order: its scheme
// is the shell's own scheme for locally served pages with host "localhost"; it has the
// scheme, host and port of `frontend` (the web app's base URL); or its scheme is one of
// `app_schemes` (schemes the application serves itself). Otherwise remote.
// Pure function, any thread.
RequestOrigin classify_origin(const url::Url& origin, const url::Url& frontend,
                              std::span<const std::string> app_schemes = {});

// One grant of one command.
struct PermissionEntry {
  RequestOrigin::Kind origin_kind = RequestOrigin::Kind::kLocal;
  std::string remote_url_pattern;             // glob over the origin URL; remote entries only
  std::vector<std::string> window_patterns;   // globs over window labels
  std::vector<std::string> webview_patterns;  // globs over web view labels
  std::optional<std::uint64_t> scope;         // argument scope reference; none here
};

// The labels of the window and web view a request comes from.
struct CallerLabels {
  std::string window;
  std::string webview;
};

// A call that may proceed, with the allowed entries that matched it (empty for calls
// that are not subject to the decision). The pointers refer into the `Permissions`
// value, which outlives every request.
struct Grant {
  std::vector<const PermissionEntry*> entries;
};

using PermissionMap = std::map<std::string, std::vector<PermissionEntry>, std::less<>>;

// One group of the shell's core command set: its name ("window") and the commands its
// default permission set ("core:window:default") grants.
struct CoreGroup {
  std::string_view name;
  std::vector<std::string_view> commands;
};

// The nine core groups in the order "core:default" lists them: path, event, window,
// webview, app, image, resources, menu, tray. Any thread.
const std::vector<CoreGroup>& core_groups();

// "allow-" + the command name with dashes for underscores ("allow-get-all-windows").
std::string allow_permission_name(std::string_view command);

// Resolves a permission identifier to the command keys it grants: "core:default" (all
// nine groups), "core:<group>:default", or "core:<group>:allow-<command>". Unknown
// identifiers give an error naming them. Pure function, any thread.
Result<std::vector<std::string>> resolve_permission(std::string_view identifier);

class Permissions {
 public:
  Permissions() = default;
  Permissions(PermissionMap allowed, PermissionMap denied)
      : allowed_(std::move(allowed)), denied_(std::move(denied)) {}

  // The program's table: "core:default" granted to local pages in the window "main";
  // nothing denied, no scopes. Built once by the configuration on the start-up thread.
  static Permissions core_default();

  // Decides one request (any thread; the table is read-only). Refusal is an error with
  // the text "Command <key> not allowed by ACL". Bare command names (no "plugin:"
  // prefix) and the bridge's channel-data fetch command are never refused here.
  Result<Grant> decide(std::string_view command_key, const CallerLabels& caller,
                       const RequestOrigin& origin) const;

  const PermissionMap& allowed() const { return allowed_; }
  const PermissionMap& denied() const { return denied_; }

 private:
  PermissionMap allowed_;
  PermissionMap denied_;
};

// "Command " + key + " not allowed by ACL".
std::string not_allowed_message(std::string_view command_key);

}  // namespace cuspira::config
