// The names of the bridge's page-side protocol: the page globals its scripts define and
// the transports' scheme, headers and message handler. The web app's page-side code
// depends on these exact texts; docs/bridge-page-side.md and docs/bridge.md list them.
#pragma once

#include <string_view>

namespace cuspira::bridge::protocol {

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

// Transports.
inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kCallbackHeader = "Casement-Callback";
inline constexpr std::string_view kErrorHeader = "Casement-Error";
inline constexpr std::string_view kInvokeKeyHeader = "Casement-Invoke-Key";
inline constexpr std::string_view kResponseHeader = "Casement-Response";
inline constexpr std::string_view kChannelIdHeader = "Casement-Channel-Id";
// Name of the script message handler (`window.ipc.postMessage`).
inline constexpr std::string_view kMessageHandler = "ipc";

}  // namespace cuspira::bridge::protocol
