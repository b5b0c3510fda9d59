// The message handler script run in a JavaScript engine: `window.ipc` passes what it is
// given to the engine's script message handler, no page script can replace it or change
// where it sends, and the bridge's transport uses it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/js/page_scripts.h"
#include "bridge/protocol.h"
#include "js_page.h"
#include "url/url.h"

namespace cuspira::pagejs_test {
namespace {

// A page as the engine gives it at document start: no `window.ipc` yet, and the engine's
// handler under `window.webkit.messageHandlers`, keeping what it receives in `posted`.
class WindowIpc : public testing::Test {
 protected:
  void SetUp() override {
    page.Eval(
        "delete window.ipc; var posted = [];"
        "var engineHandler = {postMessage(value) { posted.push(value); }};"
        "window.webkit = {messageHandlers: {ipc: engineHandler}}");
    ASSERT_EQ(page.Load({std::string(bridge::message_handler_script())}), "");
  }
  JsPage page;
};

TEST_F(WindowIpc, IsAFrozenObjectOnAPropertyThatCannotChange) {
  EXPECT_EQ(page.Eval("(() => { const d = Object.getOwnPropertyDescriptor(window, 'ipc');"
                      " return [d.writable, d.configurable, Object.isFrozen(d.value),"
                      " typeof d.value.postMessage, Object.isFrozen(d.value.postMessage)]; })()"),
            R"([false,false,true,"function",true])");
}

struct ReplaceRow {
  const char* name;
  const char* attempt;  // a page script trying to take `window.ipc` over
  const char* outcome;  // what the attempt gives: its value, or the name of what it threw
};

class WindowIpcReplaced : public WindowIpc, public testing::WithParamInterface<ReplaceRow> {};

// Whatever the page tries, `window.ipc` stays the same object and still reaches the
// engine's handler.
TEST_P(WindowIpcReplaced, StaysTheShellsAndKeepsSending) {
  page.Eval(
      "var original = window.ipc; var taken = []; var fake = {postMessage: t => taken.push(t)};"
      "var attempt = (fn) => { try { return String(fn()); } catch (e) { return e.name; } }");
  EXPECT_EQ(page.Eval(std::string("attempt(() => { ") + GetParam().attempt + " })"),
            std::string("\"") + GetParam().outcome + "\"");
  page.Eval("window.ipc.postMessage('after')");
  EXPECT_EQ(page.Eval("[window.ipc === original, posted, taken]"), R"([true,["after"],[]])");
}

INSTANTIATE_TEST_SUITE_P(
    Page, WindowIpcReplaced,
    testing::Values(
        ReplaceRow{"Assign", "window.ipc = fake; return 'done'", "done"},
        ReplaceRow{"AssignStrict", "'use strict'; window.ipc = fake", "TypeError"},
        ReplaceRow{"Delete", "return delete window.ipc", "false"},
        ReplaceRow{"DeleteStrict", "'use strict'; delete window.ipc", "TypeError"},
        ReplaceRow{"Redefine", "Object.defineProperty(window, 'ipc', {value: fake})", "TypeError"},
        ReplaceRow{"ReplaceMember", "window.ipc.postMessage = fake.postMessage; return 'done'",
                   "done"},
        ReplaceRow{"ReplaceMemberStrict", "'use strict'; window.ipc.postMessage = fake.postMessage",
                   "TypeError"},
        ReplaceRow{"AddMember", "'use strict'; window.ipc.extra = 1", "TypeError"},
        ReplaceRow{"ReplaceTheEnginesObjects",
                   "engineHandler.postMessage = fake.postMessage;"
                   " window.webkit = {messageHandlers: {ipc: fake}}; return 'done'",
                   "done"},
        ReplaceRow{"ReplaceReflect", "Reflect.apply = () => taken.push('reflect'); return 'done'",
                   "done"}),
    [](const testing::TestParamInfo<ReplaceRow>& info) { return info.param.name; });

// A second run, as in a page that is set up twice, changes nothing.
TEST_F(WindowIpc, RunningAgainChangesNothing) {
  page.Eval("var original = window.ipc");
  ASSERT_EQ(page.Load({std::string(bridge::message_handler_script())}), "");
  EXPECT_EQ(page.Eval("window.ipc === original"), "true");
}

// The value goes on as it is: text stays text, and anything else is not turned into text
// here (which would run the page's own conversions); the native side drops it.
TEST_F(WindowIpc, PassesTheValueOnUnchanged) {
  page.Eval(
      "var converted = false;"
      "var object = {toString() { converted = true; return 'x'; }, toJSON() { converted = true; }};"
      "window.ipc.postMessage('{\"cmd\":\"a\"}'); window.ipc.postMessage(object);"
      "window.ipc.postMessage(7)");
  EXPECT_EQ(page.Eval("[posted.length, posted[0], posted[1] === object, posted[2], converted]"),
            R"([3,"{\"cmd\":\"a\"}",true,7,false])");
}

TEST(WindowIpcScript, DefinesNothingWithoutTheEnginesHandler) {
  const char* const kPages[] = {
      "delete window.ipc; delete window.webkit",
      "delete window.ipc; window.webkit = {messageHandlers: {}}",
      "delete window.ipc; window.webkit = {messageHandlers: {ipc: {}}}",
  };
  for (const char* setup : kPages) {
    JsPage page;
    page.Eval(setup);
    ASSERT_EQ(page.Load({std::string(bridge::message_handler_script())}), "") << setup;
    EXPECT_EQ(page.Eval("typeof window.ipc"), R"("undefined")") << setup;
  }
}

TEST(WindowIpcScript, NamesTheHandlerFromTheNamesHeader) {
  const std::string script(bridge::message_handler_script());
  EXPECT_NE(script.find("\"" + std::string(bridge::protocol::kMessageHandler) + "\""),
            std::string::npos);
  EXPECT_EQ(script.find("@@"), std::string::npos);
}

// Once the scheme transport failed, the bridge's messages go through `window.ipc`.
TEST_F(WindowIpc, CarriesTheBridgesMessages) {
  ASSERT_EQ(page.LoadAll(), "");
  page.Eval("__CASEMENT_INTERNALS__.invoke('plugin:x|y', {a: 1}); failRequest(0)");
  EXPECT_EQ(page.Eval("posted.map(t => [JSON.parse(t).cmd, JSON.parse(t).payload.a])"),
            R"([["plugin:x|y",1]])");
}

// The web view's scripts: the relay first, into the isolated world of every frame, then
// the message handler script in the page's world of every frame, the bridge's own
// scripts in the top-level frame only.
TEST(WindowIpcScript, ComesFirstAndAloneIntoEveryFrame) {
  auto app = url::parse("https://app.cuspira.com/");
  ASSERT_TRUE(app);
  const std::vector<bridge::PageScript> scripts =
      bridge::bridge_page_scripts({"app-key", "foreign-key", *app}, "main", "main");
  ASSERT_GT(scripts.size(), 2u);
  EXPECT_EQ(scripts[0].source, bridge::message_relay_script(*app));
  EXPECT_TRUE(scripts[0].all_frames);
  EXPECT_TRUE(scripts[0].isolated);
  EXPECT_EQ(scripts[1].source, bridge::message_handler_script());
  EXPECT_TRUE(scripts[1].all_frames);
  EXPECT_FALSE(scripts[1].isolated);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(scripts[i].url_patterns.empty());
  for (std::size_t i = 2; i < scripts.size(); ++i) {
    EXPECT_FALSE(scripts[i].all_frames) << "script " << i;
    EXPECT_FALSE(scripts[i].isolated) << "script " << i;
  }
}

// `window.ipc` where the engine's handler is not in the page's world: the text goes out in
// an event dispatched at the window, with the event's constructor and dispatch taken
// before the page could change them.
TEST(WindowIpcScript, HandsTextToTheIsolatedWorldInAnEvent) {
  JsPage page;
  page.Eval(
      "delete window.ipc; delete window.webkit; var seen = [];"
      "globalThis.CustomEvent = class { constructor(type, init) {"
      "  this.type = type; this.detail = init.detail; } };"
      "globalThis.EventTarget = class {}; EventTarget.prototype.dispatchEvent = function (e) {"
      "  seen.push([this === globalThis, e.type, e.detail]); return true; }");
  ASSERT_EQ(page.Load({std::string(bridge::message_handler_script())}), "");
  page.Eval(
      "CustomEvent = class { constructor() { this.type = 'page'; } };"
      "EventTarget.prototype.dispatchEvent = function () { seen.push('page'); };"
      "window.ipc.postMessage('text'); window.ipc.postMessage({not: 'text'})");
  EXPECT_EQ(page.Eval("seen"), "[[true,\"" + std::string(bridge::protocol::kMessageRelayEvent) +
                                   "\",\"text\"],[true,\"" +
                                   std::string(bridge::protocol::kMessageRelayEvent) +
                                   "\",{\"not\":\"text\"}]]");
}

struct RelayRow {
  const char* name;
  const char* origin;  // the document's own origin
  const char* detail;  // what `window.ipc.postMessage` was given
  bool handed_on;
};

class MessageRelay : public testing::TestWithParam<RelayRow> {};

// The relay in the isolated world: it takes every event first and stops it, and hands
// the engine's handler text only, long text only from the web app's own origin.
TEST_P(MessageRelay, HandsOnTextAndLongTextOnlyFromTheWebApp) {
  auto app = url::parse("https://app.cuspira.com/");
  ASSERT_TRUE(app);
  JsPage page;
  page.Eval(std::string("var posted = []; globalThis.self = globalThis; globalThis.origin = '") +
            GetParam().origin +
            "'; window.webkit = {messageHandlers: {ipc: {postMessage(v) { posted.push(v); }}}};"
            "var long = 'x'.repeat(" +
            std::to_string(bridge::protocol::kMaxKeylessMessageChars + 1) + ");");
  ASSERT_EQ(page.Load({bridge::message_relay_script(*app)}), "");
  const std::string type(bridge::protocol::kMessageRelayEvent);
  EXPECT_EQ(page.Eval("var relay = listeners.filter(l => l.type === '" + type +
                      "');"
                      "[relay.length, relay.length && relay[0].capture]"),
            "[1,true]");
  page.Eval(std::string("var stopped = false; relay[0].fn({detail: ") + GetParam().detail +
            ", stopImmediatePropagation() { stopped = true; }})");
  EXPECT_EQ(page.Eval("stopped"), "true");
  EXPECT_EQ(page.Eval("posted.length"), GetParam().handed_on ? "1" : "0");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MessageRelay,
    testing::Values(RelayRow{"ShortTextFromTheWebApp", "https://app.cuspira.com", "'{}'", true},
                    RelayRow{"ShortTextFromAnotherOrigin", "https://idp.example", "'{}'", true},
                    RelayRow{"LongTextFromTheWebApp", "https://app.cuspira.com", "long", true},
                    RelayRow{"LongTextFromAnotherOrigin", "https://idp.example", "long", false},
                    RelayRow{"LongTextFromASandboxedDocument", "null", "long", false},
                    RelayRow{"LongTextFromTheWebAppOnAnotherPort", "https://app.cuspira.com:8443",
                             "long", false},
                    RelayRow{"AnObject", "https://app.cuspira.com", "{cmd: 'x'}", false},
                    RelayRow{"AnArray", "https://app.cuspira.com", "[0, 0, 0]", false},
                    RelayRow{"Nothing", "https://app.cuspira.com", "undefined", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cuspira::pagejs_test
