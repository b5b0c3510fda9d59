// Names of our window shell, Casement, as the page and the operating system see them.
// The web app's page-side code depends on these exact texts; docs/bridge.md lists them.
#pragma once

#include <string_view>

namespace casement::names {

inline constexpr std::string_view kShellName = "Casement";
// Lower-case token, e.g. the `platform` field of the page's desktop flag.
inline constexpr std::string_view kToken = "casement";
inline constexpr std::string_view kShellVersion = "1.0.0";

// Page globals.
inline constexpr std::string_view kShellFlag = "__CASEMENT__";
inline constexpr std::string_view kInternals = "__CASEMENT_INTERNALS__";
inline constexpr std::string_view kPatternProperty = "__CASEMENT_PATTERN__";
inline constexpr std::string_view kEventInternals = "__CASEMENT_EVENT_PLUGIN_INTERNALS__";
inline constexpr std::string_view kToIpcKey = "__CASEMENT_TO_IPC_KEY__";
inline constexpr std::string_view kInvokeKeyField = "__CASEMENT_INVOKE_KEY__";
inline constexpr std::string_view kListenersObject = "__internal_unstable_listeners_object_id__";
inline constexpr std::string_view kListenersFunction =
    "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view kConsolePrefix = "[CASEMENT]";

// Bridge transport.
inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kLocalScheme = "casement";  // pages served by the shell itself
inline constexpr std::string_view kCallbackHeader = "Casement-Callback";
inline constexpr std::string_view kErrorHeader = "Casement-Error";
inline constexpr std::string_view kInvokeKeyHeader = "Casement-Invoke-Key";
inline constexpr std::string_view kResponseHeader = "Casement-Response";
inline constexpr std::string_view kChannelIdHeader = "Casement-Channel-Id";
inline constexpr std::string_view kChannelGroup = "__CASEMENT_CHANNEL__";
inline constexpr std::string_view kChannelFetchKey = "plugin:__CASEMENT_CHANNEL__|fetch";
// Name of the script message handler (`window.ipc.postMessage`).
inline constexpr std::string_view kMessageHandler = "ipc";

// Fixed ids of the default menu's Window and Help submenus; the backend recognises them.
inline constexpr std::string_view kWindowMenuId = "__CASEMENT_WINDOW_MENU__";
inline constexpr std::string_view kHelpMenuId = "__CASEMENT_HELP_MENU__";

// The app group's shell-version command.
inline constexpr std::string_view kShellVersionCommand = "casement_version";

}  // namespace casement::names
