/*
 * Builds the JavaScript injected into pages by filling named placeholders in fixed templates.
 * name_values supplies the shared names, script_values adds the labels and the hot key, and
 * transport_script adds the key to a copy of its own; fill then writes the values into a template.
 * bridge_init_scripts and bridge_page_scripts walk the same two template tables with the transport
 * script between them, so the order of their push_back calls is the injection order.
 */
#include "bridge/js/page_scripts.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "bridge/js/scripts.h"
#include "bridge/protocol.h"

namespace cuspira::bridge {
namespace {

using Values = std::vector<std::pair<std::string_view, std::string>>;

// The protocol's names as the scripts spell them.
Values name_values() {
  // Each value is a complete literal with its quotes, so a template must write the placeholder
  // without quotes around it.
  return {
      {"SHELL_FLAG", json_literal(protocol::kShellFlag)},
      {"INTERNALS", json_literal(protocol::kInternals)},
      {"PATTERN_PROPERTY", json_literal(protocol::kPatternProperty)},
      {"EVENT_INTERNALS", json_literal(protocol::kEventInternals)},
      {"TO_IPC_KEY", json_literal(protocol::kToIpcKey)},
      {"INVOKE_KEY_FIELD", json_literal(protocol::kInvokeKeyField)},
      {"LISTENERS_OBJECT", json_literal(protocol::kListenersObject)},
      {"LISTENERS_FUNCTION", json_literal(protocol::kListenersFunction)},
      {"CONSOLE_PREFIX", json_literal(protocol::kConsolePrefix)},
      {"IPC_SCHEME", json_literal(protocol::kIpcScheme)},
      {"MESSAGE_HANDLER", json_literal(protocol::kMessageHandler)},
      {"RELAY_EVENT", json_literal(protocol::kMessageRelayEvent)},
      {"CALLBACK_HEADER", json_literal(protocol::kCallbackHeader)},
      {"ERROR_HEADER", json_literal(protocol::kErrorHeader)},
      {"INVOKE_KEY_HEADER", json_literal(protocol::kInvokeKeyHeader)},
      {"RESPONSE_HEADER", json_literal(protocol::kResponseHeader)},
      {"DRAG_REGION_ATTRIBUTE", json_literal(kDragRegionAttribute)},
  };
}

std::string hot_key_literal(InspectorHotKey hot_key) {
  const bool mac = hot_key == InspectorHotKey::kCommandOptionI;
  // Each inner pair starts with a string, so nlohmann::json builds an object from the list, not an
  // array. The modifiers that must be up are written as false, not left out.
  return nlohmann::json{
      {"code", "KeyI"}, {"ctrlKey", !mac}, {"shiftKey", !mac}, {"altKey", mac}, {"metaKey", mac}}
      .dump();
}

// Replaces every @@NAME@@ of `values` in one pass over the template, so that text coming
// from a value is never scanned again. Unknown placeholders stay as they are.
std::string fill(std::string_view tmpl, const Values& values) {
  constexpr std::string_view kMark = "@@";
  std::string out;
  out.reserve(tmpl.size() + 256);
  std::size_t pos = 0;
  while (pos < tmpl.size()) {
    const std::size_t open = tmpl.find(kMark, pos);
    // With no further mark, or an opening mark without a closing one, the rest of the template is
    // copied unchanged after the loop.
    if (open == std::string_view::npos) break;
    const std::size_t close = tmpl.find(kMark, open + kMark.size());
    if (close == std::string_view::npos) break;
    const std::string_view name = tmpl.substr(open + kMark.size(), close - open - kMark.size());
    const std::string* value = nullptr;
    for (const auto& [key, text] : values) {
      if (key == name) value = &text;
    }
    out.append(tmpl.substr(pos, open - pos));
    if (value != nullptr) {
      out.append(*value);
      pos = close + kMark.size();
    } else {
      // Only the opening mark is passed over, because the mark that closed an unknown name may
      // open a real placeholder: in "@@X@@WINDOW_LABEL@@" with X unknown, the output is "@@X"
      // followed by the label.
      out.append(kMark);
      pos = open + kMark.size();
    }
  }
  out.append(tmpl.substr(pos));
  return out;
}

Values script_values(std::string_view window_label, std::string_view webview_label,
                     InspectorHotKey hot_key) {
  Values values = name_values();
  values.emplace_back("WINDOW_LABEL", json_literal(window_label));
  values.emplace_back("WEBVIEW_LABEL", json_literal(webview_label));
  values.emplace_back("INSPECTOR_HOT_KEY", hot_key_literal(hot_key));
  return values;
}

// The transport script with `key`, for documents of `only_origin` (null: any document).
std::string transport_script(const Values& values, std::string_view key,
                             std::string_view only_origin_literal) {
  // The copy keeps the key out of the shared values, so the other templates are never filled with
  // it and two transport scripts can carry different keys.
  Values own = values;
  own.emplace_back("INVOKE_KEY", json_literal(key));
  own.emplace_back("INVOKE_KEY_QUERY", json_literal(invoke_key_query(key)));
  // Inserted as it stands, so the caller passes finished JavaScript: either null or a quoted
  // origin.
  own.emplace_back("ONLY_ORIGIN", std::string(only_origin_literal));
  return fill(js::transport_js(), own);
}

// The templates before and after the transport script.
constexpr std::string_view (*kBefore[])() = {js::bootstrap_js, js::metadata_js};
// Tables of functions, not of text; a template added to either one reaches both script builders at
// the position it has here.
constexpr std::string_view (*kAfter[])() = {js::bridge_js,         js::event_internals_js,
                                            js::path_constants_js, js::drag_region_js,
                                            js::print_js,          js::inspector_hot_key_js};

}  // namespace

std::string json_literal(std::string_view text) {
  // The replace handler matters: with the default one, dump throws on invalid UTF-8. The -1 keeps
  // the literal on one line.
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::vector<std::string> bridge_init_scripts(std::string_view invoke_key,
                                             std::string_view window_label,
                                             std::string_view webview_label,
                                             InspectorHotKey hot_key) {
  const Values values = script_values(window_label, webview_label, hot_key);
  std::vector<std::string> scripts;
  for (auto tmpl : kBefore) scripts.push_back(fill(tmpl(), values));
  scripts.push_back(transport_script(values, invoke_key, "null"));
  for (auto tmpl : kAfter) scripts.push_back(fill(tmpl(), values));
  return scripts;
}

std::vector<PageScript> bridge_page_scripts(const PageKeys& keys, std::string_view window_label,
                                            std::string_view webview_label,
                                            InspectorHotKey hot_key) {
  const Values values = script_values(window_label, webview_label, hot_key);
  std::vector<PageScript> scripts;
  // The relay alone sets the last flag, isolated; the handler script below goes into every frame
  // too, but into the page's world.
  scripts.push_back({message_relay_script(keys.app), {}, true, true});
  scripts.push_back({std::string(message_handler_script()), {}, true});
  for (auto tmpl : kBefore) scripts.push_back({fill(tmpl(), values), {}});
  // The pattern carries scheme and host only, so the origin literal passed to the script is what
  // tells two ports of one host apart.
  const std::string pattern =
      std::string(keys.app.scheme()) + "://" + std::string(keys.app.hostname()) + "/*";
  scripts.push_back(
      {transport_script(values, keys.app_key, json_literal(keys.app.origin())), {pattern}});
  // Must stay after the script with the app key: whichever runs first sets up the transport, so
  // swapping them would give the app's own documents the foreign key.
  scripts.push_back({transport_script(values, keys.foreign_key, "null"), {}});
  for (auto tmpl : kAfter) scripts.push_back({fill(tmpl(), values), {}});
  return scripts;
}

std::string_view message_handler_script() {
  // Caching works because the values are the same for every web view. A local static is
  // initialized once even when threads race to the first call, and the returned view points into
  // it.
  static const std::string script = fill(js::message_handler_js(), name_values());
  return script;
}

std::string message_relay_script(const url::Url& app) {
  Values values = name_values();
  values.emplace_back("APP_ORIGIN", json_literal(app.origin()));
  // A bare number, not a string literal, so the script can compare it with a length directly.
  values.emplace_back("MAX_KEYLESS", std::to_string(protocol::kMaxKeylessMessageChars));
  return fill(js::message_relay_js(), values);
}

std::string_view outside_link_click_script() {
  static const std::string script = fill(js::outside_link_click_js(), name_values());
  return script;
}

std::string invoke_key_query(std::string_view key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(key.size() * 3);
  for (const char c : key) {
    // Where char is signed, bytes from 0x80 up would be negative and the shift below would index
    // outside kHex. As unsigned, 0xC3 gives "%C3", and "a+" becomes "a%2B".
    const auto b = static_cast<unsigned char>(c);
    if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xf]);
    }
  }
  return out;
}

}  // namespace cuspira::bridge
