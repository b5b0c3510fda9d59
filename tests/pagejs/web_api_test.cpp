// The web app's page-side library (web/casement-api.js) over the injected bridge.
#include <gtest/gtest.h>

#include <string>

#include "bridge/protocol.h"
#include "js_page.h"

namespace cuspira::pagejs_test {

std::string_view web_api_js();

namespace {

// The module as a classic script: its exports become globals of the test page.
std::string as_script(std::string_view module) {
  std::string out(module);
  // Each search resumes where the erase happened, because the following text has moved there. The
  // prefix goes wherever it occurs, leaving plain declarations that a classic script accepts.
  for (std::size_t at = out.find("export "); at != std::string::npos;
       at = out.find("export ", at)) {
    out.erase(at, 7);
  }
  return out;
}

class WebApi : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(page.LoadAll(), "");
    ASSERT_EQ(page.Load({as_script(web_api_js())}), "");
    // These globals need the internals that LoadAll has just installed: `I` shortens them, `got`
    // collects what handlers receive, and `ok` holds the headers for a successful JSON reply.
    page.Eval(
        "var I = __CASEMENT_INTERNALS__; var got = [];"
        "var ok = {'Casement-Response': 'ok', 'Content-Type': 'application/json'};");
  }
  JsPage page;
};

TEST_F(WebApi, SpellsTheShellNamesOfNamesHeader) {
  const std::string module(web_api_js());
  for (std::string_view name : {bridge::protocol::kInternals, bridge::protocol::kEventInternals,
                                bridge::protocol::kToIpcKey}) {
    // The quotes are part of the search, so a longer name that merely contains this one doesn't
    // count.
    EXPECT_NE(module.find("\"" + std::string(name) + "\""), std::string::npos) << name;
  }
  EXPECT_EQ(page.Eval("isCasement()"), "true");
}

TEST_F(WebApi, ChannelDeliversInIndexOrderAndClosesAfterTheEndMarker) {
  page.Eval(
      "var ch = new Channel(m => got.push(m));"
      "invoke('plugin:x|stream', {onEvent: ch})");
  EXPECT_EQ(
      page.Eval("requests[0].init.body === JSON.stringify({onEvent: '__CHANNEL__:' + ch.id})"),
      "true");
  // Message 1 and the end marker at index 3 arrive before message 0. So 'b' waits for 'a', and the
  // end marker waits for the missing message 2, which keeps the callback registered until 'c' has
  // been delivered.
  page.Eval(
      "I.runCallback(ch.id, {message: 'b', index: 1});"
      "I.runCallback(ch.id, {end: true, index: 3});"
      "I.runCallback(ch.id, {message: 'a', index: 0})");
  EXPECT_EQ(page.Eval("[got, I.callbacks.has(ch.id)]"), R"([["a","b"],true])");
  page.Eval("I.runCallback(ch.id, {message: 'c', index: 2})");
  EXPECT_EQ(page.Eval("[got, I.callbacks.has(ch.id)]"), R"([["a","b","c"],false])");
}

TEST_F(WebApi, ListenRegistersAndUnlistenForgets) {
  page.Eval("var stop; listen('deep-link://new-url', e => got.push(e)).then(f => stop = f)");
  EXPECT_EQ(page.Eval("JSON.parse(requests[0].init.body).target"), R"({"kind":"Any"})");
  // The reply body 4 is the event id that the unlisten call must send back. `stop` is checked in a
  // separate Eval because promise continuations can't run in the middle of a script.
  page.Eval(
      "var handler = JSON.parse(requests[0].init.body).handler;"
      "answer(0, {headers: ok, body: '4'})");
  EXPECT_EQ(page.Eval("typeof stop"), R"("function")");
  page.Eval(
      "I.runCallback(handler, {event: 'deep-link://new-url', id: 4, payload: ['cuspira://x']});"
      "stop()");
  // Stopping sends the unlisten command but leaves the callback in the page's registry, hence the
  // true.
  EXPECT_EQ(
      page.Eval("[got.length, I.callbacks.has(handler), invoked()[1]]"),
      R"([1,true,"plugin:event|unlisten {\"event\":\"deep-link://new-url\",\"eventId\":4}"])");
}

TEST_F(WebApi, OnceRunsTheHandlerOnlyOnceAndUnlistens) {
  // The script itself delivers the second event, with no native side to hold it back, so page code
  // has to drop payload 2.
  page.Eval(
      "once('app://ready', e => got.push(e.payload), {target: 'main'});"
      "var handler = JSON.parse(requests[0].init.body).handler;"
      "answer(0, {headers: ok, body: '9'});"
      "I.runCallback(handler, {event: 'app://ready', id: 9, payload: 1});"
      "I.runCallback(handler, {event: 'app://ready', id: 9, payload: 2})");
  EXPECT_EQ(page.Eval("got"), "[1]");
  EXPECT_EQ(page.Eval("invoked()"),
            R"(["plugin:event|listen {\"event\":\"app://ready\",\"target\":{\"kind\":\"AnyLabel\",)"
            R"(\"label\":\"main\"},\"handler\":1000}",)"
            R"("plugin:event|unlisten {\"event\":\"app://ready\",\"eventId\":9}"])");
}

TEST_F(WebApi, EmitAndEmitToName) {
  // A string target becomes an AnyLabel object, while an object target goes out as given. The last
  // call has no payload, and its message then has no payload key, not a null one.
  page.Eval("emit('a://b', {n: 1}); emitTo('main', 'a://c', 2); emitTo({kind: 'App'}, 'a://d')");
  EXPECT_EQ(page.Eval("invoked()"),
            R"(["plugin:event|emit {\"event\":\"a://b\",\"payload\":{\"n\":1}}",)"
            R"("plugin:event|emit_to {\"target\":{\"kind\":\"AnyLabel\",\"label\":\"main\"},)"
            R"(\"event\":\"a://c\",\"payload\":2}",)"
            R"("plugin:event|emit_to {\"target\":{\"kind\":\"App\"},\"event\":\"a://d\"}"])");
}

TEST_F(WebApi, OnDeepLinkHandsOverTheUrls) {
  page.Eval(
      "onDeepLink(urls => got.push(urls));"
      "var handler = JSON.parse(requests[0].init.body).handler;"
      "answer(0, {headers: ok, body: '1'});"
      "I.runCallback(handler, {event: 'deep-link://new-url', id: 1, payload: ['cuspira://a']})");
  // The outer array is `got`, the inner one the URL list: the handler receives the payload without
  // the event around it.
  EXPECT_EQ(page.Eval("got"), R"([["cuspira://a"]])");
}

}  // namespace
}  // namespace cuspira::pagejs_test
