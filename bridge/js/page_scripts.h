// The scripts the window shell injects at document start: `window.ipc` into every document
// and frame, then the command bridge's page side and the outside-link click script into the
// top-level frame of every page. Toolkit-free.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace cuspira::bridge {

// Attribute that marks page elements as window drag handles (see docs/bridge-page-side.md).
inline constexpr std::string_view kDragRegionAttribute = "data-casement-drag-region";

// The key combination that toggles the web inspector.
enum class InspectorHotKey {
  kControlShiftI,   // Ctrl+Shift+I, the Linux convention
  kCommandOptionI,  // Command+Option+I (Meta+Alt+KeyI), the macOS convention
};

#if defined(__APPLE__)
inline constexpr InspectorHotKey kPlatformInspectorHotKey = InspectorHotKey::kCommandOptionI;
#else
inline constexpr InspectorHotKey kPlatformInspectorHotKey = InspectorHotKey::kControlShiftI;
#endif

// A JavaScript string literal of `text` (JSON's, ASCII only, so it reads the same in any
// script encoding; invalid UTF-8 becomes U+FFFD). Any thread; pure.
std::string json_literal(std::string_view text);

// `key` as the query of a scheme request's address: every character but ASCII letters and
// digits percent-encoded (%XX, upper case), so that the address parsers on the way leave
// it as it is. Pure function.
std::string invoke_key_query(std::string_view key);

// Returns the bridge scripts in injection order: bootstrap, metadata, transport, bridge,
// event internals, path constants, drag region, print, inspector hot key. Called by the
// window shell on any thread when it builds a web view; the invoke key and the labels are
// written into the scripts as JSON string literals, whatever bytes they hold (invalid UTF-8
// becomes U+FFFD).
std::vector<std::string> bridge_init_scripts(std::string_view invoke_key,
                                             std::string_view window_label,
                                             std::string_view webview_label,
                                             InspectorHotKey hot_key = kPlatformInspectorHotKey);

// The keys a web view's documents are given: the web app's key for documents on exactly
// the web app's origin (scheme, host and port of `app`), the foreign key for all others.
struct PageKeys {
  std::string app_key;
  std::string foreign_key;
  url::Url app;
};

// One script to inject at document start.
struct PageScript {
  std::string source;
  // The engine's URL match patterns ("scheme://host/*") of the documents that get the
  // script; empty for every document. The patterns cannot name a port, so a script
  // limited this way also checks the document's origin itself.
  std::vector<std::string> url_patterns;
  // Into every frame of the page; otherwise into the top-level frame only.
  bool all_frames = false;
  // Into the shell's isolated script world, where the page's own scripts cannot reach it
  // and the message handlers can be reached from; otherwise into the page's world.
  bool isolated = false;
};

// The bridge scripts for a web view, in injection order: first the message relay (every
// frame, isolated world) and the message handler script (every frame), then the scripts of
// bridge_init_scripts (top-level frame), with the transport script twice, first with the web app's
// key (only on the web app's origin, checked by pattern and again by the script), then with the
// foreign key (every document; it does nothing where the first one already set up the transport).
// Any thread.
std::vector<PageScript> bridge_page_scripts(const PageKeys& keys, std::string_view window_label,
                                            std::string_view webview_label,
                                            InspectorHotKey hot_key = kPlatformInspectorHotKey);

// Returns the script that gives a document `window.ipc`, a frozen object that no page
// script can replace, whose `postMessage(text)` hands `text` to the engine's script message
// handler `protocol::kMessageHandler`. It does nothing in a document without that handler or
// where `window.ipc` already exists. The text is built once and lives for the whole
// process; safe to call from any thread.
std::string_view message_handler_script();

// Returns the script of the shell's isolated world that takes what `window.ipc.postMessage`
// sends to the message handler: text only, and text longer than
// protocol::kMaxKeylessMessageChars only from documents of `app`'s origin. Any thread.
std::string message_relay_script(const url::Url& app);

// Returns the outside-link click script (inject after the bridge scripts). The text is built
// once and lives for the whole process; safe to call from any thread.
std::string_view outside_link_click_script();

}  // namespace cuspira::bridge
