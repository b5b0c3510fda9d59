// The names of the bridge's page-side protocol: the page globals its scripts define and
// the transports' scheme, headers and message handler. The web app's page-side code
// depends on these exact texts; docs/bridge-page-side.md and docs/bridge.md list them.
#pragma once

#include <cstddef>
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
// The DOM event `window.ipc.postMessage` hands its text over in, from the page's own script
// world to the shell's isolated one, the only world that reaches the message handler.
inline constexpr std::string_view kMessageRelayEvent = "casement-ipc-message";
// A message text longer than this many characters is taken in only from a document of
// the web app's own origin; shorter ones are read and answered (a console error for one
// without a key) from any document. Every real call without a large argument is far
// shorter.
inline constexpr std::size_t kMaxKeylessMessageChars = std::size_t{1} << 20;

}  // namespace cuspira::bridge::protocol
