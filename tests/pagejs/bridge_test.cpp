// The bridge's page side run in a JavaScript engine: globals, callbacks, invoke and its
// queue, serialisation, the scheme transport, the fallback, and event delivery.
#include <gtest/gtest.h>

#include <string>

#include "bridge/js/page_scripts.h"
#include "js_page.h"

namespace cuspira::pagejs_test {
namespace {

// Gives each test a fresh page with the bridge scripts loaded and `I` as a short name for the
// internals. Eval returns the result as JSON text, so a JavaScript string comes back with its
// quotes and undefined as the bare word.
class Bridge : public testing::Test {
 protected:
  void SetUp() override {
    // LoadAll answers with an empty string on success. A fatal failure in SetUp makes the test
    // body be skipped, so no test runs against a half-loaded page.
    ASSERT_EQ(page.LoadAll(), "");
    // Declared with `var` so that it becomes a global which later Eval calls can use.
    page.Eval("var I = __CASEMENT_INTERNALS__");
  }
  JsPage page;
};

// `name` becomes part of the test's name, so it must be unique and alphanumeric. `expected` is
// compared with Eval's JSON text, so a string result needs its own quotes inside the C++ literal.
struct ExprRow {
  const char* name;
  const char* expression;
  const char* expected;
};

// Parameterised on its own and not derived from Bridge, so the test body loads the page and
// defines `I` itself.
class BridgeGlobals : public testing::TestWithParam<ExprRow> {};

TEST_P(BridgeGlobals, HaveTheirFixedValue) {
  JsPage page;
  ASSERT_EQ(page.LoadAll(), "");
  page.Eval("var I = __CASEMENT_INTERNALS__");
  EXPECT_EQ(page.Eval(GetParam().expression), GetParam().expected);
}

// Whether `object[name]` is fixed: not writable, not configurable, and survives both an
// assignment and a delete.
#define FIXED(object, name)                                                                       \
  "(() => { const d = Object.getOwnPropertyDescriptor(" object ", '" name                         \
  "');"                                                                                           \
  " const before = " object "['" name "']; " object "['" name "'] = 42; delete " object "['" name \
  "'];"                                                                                           \
  " return !!d && !d.writable && !d.configurable && " object "['" name "'] === before; })()"

// The FIXED rows try to overwrite and delete the property and then compare it with the value saved
// before. The key search goes through own property names, which include non-enumerable ones, and
// skips getters that throw. The Map row yields the size only if the instanceof check holds;
// otherwise it would give false instead of 0. The conversion rows show the whole path escaped as a
// single segment: slashes become %2F, the space %20 and the hash %23.
INSTANTIATE_TEST_SUITE_P(
    Page, BridgeGlobals,
    testing::Values(
        ExprRow{"ShellFlagIsTrue", "__CASEMENT__", "true"},
        ExprRow{"ShellFlagFixed", FIXED("window", "__CASEMENT__"), "true"},
        ExprRow{"InternalsFixed", FIXED("window", "__CASEMENT_INTERNALS__"), "true"},
        ExprRow{"EventInternalsFixed", FIXED("window", "__CASEMENT_EVENT_PLUGIN_INTERNALS__"),
                "true"},
        ExprRow{"DeliveryFunctionFixed",
                FIXED("window", "__internal_unstable_listeners_function_id__"), "true"},
        ExprRow{"PluginsFixed", FIXED("I", "plugins"), "true"},
        ExprRow{"MetadataFixed", FIXED("I", "metadata"), "true"},
        ExprRow{"PatternFixed", FIXED("I", "__CASEMENT_PATTERN__"), "true"},
        ExprRow{"IpcFixed", FIXED("I", "ipc"), "true"},
        ExprRow{"PostMessageFixed", FIXED("I", "postMessage"), "true"},
        ExprRow{"InvokeFixed", FIXED("I", "invoke"), "true"},
        ExprRow{"TransformCallbackFixed", FIXED("I", "transformCallback"), "true"},
        ExprRow{"UnregisterCallbackFixed", FIXED("I", "unregisterCallback"), "true"},
        ExprRow{"RunCallbackFixed", FIXED("I", "runCallback"), "true"},
        ExprRow{"CallbacksFixed", FIXED("I", "callbacks"), "true"},
        ExprRow{"ConvertFileSrcFixed", FIXED("I", "convertFileSrc"), "true"},
        ExprRow{"PathFixed", FIXED("I.plugins", "path"), "true"},
        ExprRow{"Metadata", "I.metadata",
                R"({"currentWindow":{"label":"main"},"currentWebview":{"label":"main"}})"},
        ExprRow{"Pattern", "I.__CASEMENT_PATTERN__", R"({"pattern":"brownfield"})"},
        ExprRow{
            "PatternDeepFrozen",
            "(() => { 'use strict'; try { I.__CASEMENT_PATTERN__.pattern = 'x'; return 'changed'; }"
            " catch (e) { return Object.isFrozen(I.__CASEMENT_PATTERN__); } })()",
            "true"},
        ExprRow{"IpcFrozen", "Object.isFrozen(I.ipc)", "true"},
        ExprRow{"CallbacksIsAMap", "I.callbacks instanceof Map && I.callbacks.size", "0"},
        ExprRow{"PathConstants", "I.plugins.path", R"({"sep":"/","delimiter":":"})"},
        ExprRow{"KeyIsNoGlobal", "typeof __CASEMENT_INVOKE_KEY__", "\"undefined\""},
        ExprRow{"KeyInNoReachableProperty",
                "[window, I, I.plugins, I.metadata].some(o => Object.getOwnPropertyNames(o)"
                ".some(n => { try { return String(o[n]).includes('0aZ.-:+=^') } catch (e) {"
                " return false } }))",
                "false"},
        ExprRow{"ConvertFileSrcAsset", "I.convertFileSrc('/home/a b/c#d.png')",
                "\"asset://localhost/%2Fhome%2Fa%20b%2Fc%23d.png\""},
        ExprRow{"ConvertFileSrcProtocol", "I.convertFileSrc('plugin:window|title', 'ipc')",
                "\"ipc://localhost/plugin%3Awindow%7Ctitle\""}),
    [](const testing::TestParamInfo<ExprRow>& info) { return info.param.name; });

// A second run of the scripts must find the first run's state and keep it. Replacing the callback
// map would strand calls that are still waiting for their answer.
TEST(BridgeReload, RunningEveryScriptTwiceThrowsNothingAndKeepsState) {
  JsPage page;
  ASSERT_EQ(page.LoadAll(), "");
  // The call is left unanswered across the reload. It holds two callbacks, one for success and one
  // for failure.
  page.Eval(
      "var first = __CASEMENT_INTERNALS__.callbacks;"
      "track(__CASEMENT_INTERNALS__.invoke('plugin:app|version'))");
  ASSERT_EQ(page.LoadAll(), "");
  // Gives 2 only if the map is the same object and both callbacks are still in it; a new map would
  // give false.
  EXPECT_EQ(page.Eval("__CASEMENT_INTERNALS__.callbacks === first && first.size"), "2");
  // Answers the request sent before the reload; the promise must still resolve through the map
  // that was kept.
  page.Eval(
      "answer(0, {headers: {'Casement-Response': 'ok', 'Content-Type': 'application/json'},"
      " body: '\"1.0\"'})");
  EXPECT_EQ(page.Eval("outcomes[0]"), R"({"state":"resolved","value":"1.0"})");
}

// ---- callbacks ---------------------------------------------------------------------------

TEST_F(Bridge, OnceCallbackIsRemovedBeforeItRunsAndOthersStay) {
  // The callback records whether its own id is still in the map while it runs. The second run of
  // `once` must find nothing, which leaves one entry for it and two for `kept`.
  page.Eval(
      "var seen = [];"
      "var once = I.transformCallback(d => seen.push(['once', d, I.callbacks.has(once)]), true);"
      "var kept = I.transformCallback(d => seen.push(['kept', d]));"
      "I.runCallback(once, 1); I.runCallback(once, 2); I.runCallback(kept, 3);"
      "I.runCallback(kept, 4)");
  // The false in the first entry shows that removal came before the call, so a callback that runs
  // its own id again could not recurse.
  EXPECT_EQ(page.Eval("seen"), R"([["once",1,false],["kept",3],["kept",4]])");
  page.Eval("I.unregisterCallback(kept); I.runCallback(kept, 5)");
  // Three entries as before: the run after unregistering added none.
  EXPECT_EQ(page.Eval("seen.length"), "3");
}

// A missing id is what a late answer looks like after the page was reloaded, so the bridge must
// warn and not throw.
TEST_F(Bridge, RunCallbackOfAMissingIdWarnsWithTheIdAndTheLikelyReason) {
  page.Eval("I.runCallback(4242, {})");
  ASSERT_EQ(page.Eval("consoleLines.warn.length"), "1");
  const std::string line = page.Eval("consoleLines.warn[0]");
  // Searching backwards from position 0 tests for a prefix. The leading quote belongs to the JSON
  // text that Eval returns.
  EXPECT_EQ(line.rfind("\"[CASEMENT] ", 0), 0u) << line;
  EXPECT_NE(line.find("4242"), std::string::npos) << line;
  EXPECT_NE(line.find("reloaded"), std::string::npos) << line;
}

TEST_F(Bridge, CallbackIdsComeFromTheCryptoSource) {
  page.Eval("nextRandom = 77; var id = I.transformCallback(() => {})");
  EXPECT_EQ(page.Eval("id"), "77");
}

// ---- invoke and its queue ----------------------------------------------------------------

TEST(BridgeQueue, CallsMadeBeforeIpcExistsRunInCallOrderOnceItDoes) {
  // Does not use the Bridge fixture, whose SetUp would load the scripts before the internals
  // object with its delayed `ipc` getter is in place.
  JsPage page;
  // Another party installs `ipc` later; until then the bridge must hold its calls.
  page.Eval(
      "var ipcReady = null; window.__CASEMENT_INTERNALS__ = {};"
      "Object.defineProperty(__CASEMENT_INTERNALS__, 'ipc', {get: () => ipcReady,"
      " configurable: true})");
  // The scripts meet an internals object that already exists and whose `ipc` still reads as null.
  ASSERT_EQ(page.LoadAll(), "");
  page.Eval(
      "var I = __CASEMENT_INTERNALS__;"
      "track(I.invoke('plugin:window|title')); track(I.invoke('plugin:window|is_visible'))");
  // Moves the page's clock by hand. Nothing may be sent however long the wait, as long as `ipc` is
  // null.
  page.Eval("advance(200)");
  EXPECT_EQ(page.Eval("requests.length"), "0");
  page.Eval(
      "ipcReady = m => I.postMessage(m);"
      "track(I.invoke('plugin:window|is_focused'))");  // queued behind the first two
  // Although `ipc` now exists, the new call must wait for the next check of the queue; sending it
  // at once would put it ahead of the two older calls.
  EXPECT_EQ(page.Eval("requests.length"), "0");
  // The queue is checked every 50 units of the clock. At 200 a check has just passed and the next
  // is due at 250, so 49 more bring nothing and the last one releases all three calls.
  page.Eval("advance(49)");
  EXPECT_EQ(page.Eval("requests.length"), "0");
  page.Eval("advance(1)");
  EXPECT_EQ(
      page.Eval("invoked()"),
      R"(["plugin:window|title {}","plugin:window|is_visible {}","plugin:window|is_focused {}"])");
  // The answers arrive in the order 1, 0, 2, which shows that each finds its call by id and not by
  // arrival.
  page.Eval(
      "const ok = {'Casement-Response': 'ok', 'Content-Type': 'application/json'};"
      "answer(1, {headers: ok, body: 'true'}); answer(0, {headers: ok, body: '\"Cuspira\"'});"
      "answer(2, {headers: ok, body: 'false'})");
  // Outcomes are listed in the order the calls were tracked, whatever order they were answered in.
  EXPECT_EQ(page.Eval("outcomes.map(o => o.value)"), R"(["Cuspira",true,false])");
  page.Eval("track(I.invoke('plugin:app|version'))");
  EXPECT_EQ(page.Eval("requests.length"), "4") << "sent at once when ipc exists";
}

// A cyclic object makes JSON.stringify throw. The call must then reject, with nothing sent and
// both of its callbacks taken back out of the map.
TEST_F(Bridge, PayloadThatCannotBeSerialisedRejectsTheCallAndLeavesNoCallbacks) {
  page.Eval("var cyclic = {}; cyclic.self = cyclic; track(I.invoke('plugin:event|emit', cyclic))");
  EXPECT_EQ(page.Eval("outcomes[0].state"), "\"rejected\"");
  // Neither number can be negative, so a sum of zero proves that both are zero.
  EXPECT_EQ(page.Eval("requests.length + I.callbacks.size"), "0");
}

// ---- serialisation -----------------------------------------------------------------------

struct SerialRow {
  const char* name;
  const char* payload;  // a JavaScript expression
  // Written without quotes, which the test adds. `body` in contrast holds the full JSON text,
  // quotes included.
  const char* content_type;
  const char* body;  // text, or "bytes:..." for raw bytes
};

// Runs one payload per row on a page of its own, so requests[0] is the row's request.
class Serialisation : public testing::TestWithParam<SerialRow> {};

TEST_P(Serialisation, PicksContentTypeAndBody) {
  JsPage page;
  ASSERT_EQ(page.LoadAll(), "");
  // The payload is spliced in as source text, which lets a row pass undefined, typed arrays or
  // objects with hidden properties.
  page.Eval(std::string("__CASEMENT_INTERNALS__.invoke('plugin:x|y', ") + GetParam().payload + ")");
  EXPECT_EQ(page.Eval("requests[0].init.headers['Content-Type']"),
            std::string("\"") + GetParam().content_type + "\"");
  EXPECT_EQ(page.Eval("describeBody(requests[0].init.body)"), GetParam().body);
}

// An array made up of byte values goes out raw, and an empty array counts as one; an array with
// text in it becomes JSON. A typed array is sent as its underlying memory, so the 16-bit value
// 258, which is 0x0102, gives the bytes 2 and 1 on a little-endian machine. Nested inside an
// object, bytes turn into number arrays and maps into objects, since the whole is JSON. The rows
// with empty objects guard against a shortcut that writes {} without looking for hidden conversion
// methods.
INSTANTIATE_TEST_SUITE_P(
    Bridge, Serialisation,
    testing::Values(
        SerialRow{"DefaultPayload", "undefined", "application/json", R"("{}")"},
        SerialRow{"Object", "{a: 1, b: 'x'}", "application/json", R"("{\"a\":1,\"b\":\"x\"}")"},
        SerialRow{"Null", "null", "application/json", R"("null")"},
        SerialRow{"ArrayOfBytes", "[1, 2, 255]", "application/octet-stream", R"("bytes:1,2,255")"},
        SerialRow{"EmptyArray", "[]", "application/octet-stream", R"("bytes:")"},
        SerialRow{"ArrayOfText", "['a', 1]", "application/json", R"("[\"a\",1]")"},
        SerialRow{"Uint8Array", "new Uint8Array([7, 8])", "application/octet-stream",
                  R"("bytes:7,8")"},
        SerialRow{"ArrayBuffer", "new Uint8Array([9]).buffer", "application/octet-stream",
                  R"("bytes:9")"},
        SerialRow{"OtherTypedArray", "new Uint16Array([258])", "application/octet-stream",
                  R"("bytes:2,1")"},
        SerialRow{"MapBecomesObject", "{m: new Map([['k', new Map([['n', 1]])]])}",
                  "application/json", R"("{\"m\":{\"k\":{\"n\":1}}}")"},
        SerialRow{"NestedBytes", "{u: new Uint8Array([1, 2]), b: new Uint8Array([3]).buffer}",
                  "application/json", R"("{\"u\":[1,2],\"b\":[3]}")"},
        SerialRow{
            "ToIpcMethod",
            "{onEvent: {id: 5, __CASEMENT_TO_IPC_KEY__() { return '__CHANNEL__:' + this.id; }}}",
            "application/json", R"("{\"onEvent\":\"__CHANNEL__:5\"}")"},
        SerialRow{"ToIpcKeyThatIsNoMethod", "{o: {__CASEMENT_TO_IPC_KEY__: 1}}", "application/json",
                  R"("{\"o\":{\"__CASEMENT_TO_IPC_KEY__\":1}}")"},
        // Empty objects that still have something to say for themselves.
        SerialRow{"EmptyWithHiddenToJson",
                  "Object.defineProperty({}, 'toJSON', {value: () => ({t: 1})})",
                  "application/json", R"("{\"t\":1}")"},
        SerialRow{"EmptyWithToIpcMethod",
                  "Object.defineProperty({}, '__CASEMENT_TO_IPC_KEY__', {value: () => 'c'})",
                  "application/json", R"("\"c\"")"},
        SerialRow{"EmptyWithInheritedField", "Object.create({inherited: 1})", "application/json",
                  R"("{}")"}),
    [](const testing::TestParamInfo<SerialRow>& info) { return info.param.name; });

// ---- scheme transport --------------------------------------------------------------------

// Ids are drawn from the crypto source for many calls at once: across several draws every
// call still gets two ids of its own, in the order the source gave them.
TEST_F(Bridge, EveryCallGetsItsOwnIdsAcrossDraws) {
  // Call i must carry 5000 + 2i and 5001 + 2i, so the last one, i = 99, carries 5198 and 5199. A
  // gap or repeat where one draw ends and the next begins would break the sequence.
  page.Eval("nextRandom = 5000; for (let i = 0; i < 100; i++) I.invoke('plugin:x|y')");
  EXPECT_EQ(page.Eval("requests.length"), "100");
  EXPECT_EQ(page.Eval("requests.every((r, i) =>"
                      " r.init.headers['Casement-Callback'] === String(5000 + 2 * i) &&"
                      " r.init.headers['Casement-Error'] === String(5001 + 2 * i))"),
            "true");
}

// An id the source gives again while a call with it is still waiting is drawn again, and
// a call's two ids always differ: an answer can only reach the call it was meant for.
TEST_F(Bridge, AnIdStillWaitingIsDrawnAgain) {
  // The first call takes 7, skips 7 twice and takes 8. The second skips 7 and takes 9 and 10. The
  // listener skips 8, which is still waiting, and takes 11. Once the list is used up, the rest of
  // the array is filled with numbers from outside it.
  page.Eval(
      "var draws = [7, 7, 7, 8, 7, 9, 10, 8, 11];"
      "crypto.getRandomValues = (a) => {"
      "  for (let i = 0; i < a.length; i++) a[i] = draws.length ? draws.shift() : 100 + i;"
      "  return a; };"
      "I.invoke('plugin:x|y'); I.invoke('plugin:x|y');"
      "var listener = I.transformCallback(() => {})");
  EXPECT_EQ(page.Eval("requests.map(r => [r.init.headers['Casement-Callback'],"
                      " r.init.headers['Casement-Error']])"),
            R"([["7","8"],["9","10"]])");
  // Listeners share the id space with calls, so they must avoid waiting ids as well.
  EXPECT_EQ(page.Eval("listener"), "11");
  // Once a call is answered its ids are free again.
  page.Eval(
      "answer(0, {headers: {'Casement-Response': 'ok', 'Content-Type': 'application/json'},"
      " body: '1'})");
  // Only the success callback ran, yet the error id must go too, or each answered call would leave
  // one entry behind.
  EXPECT_EQ(page.Eval("I.callbacks.has(7) || I.callbacks.has(8)"), "false");
}

// Headers from the caller are passed on, but those the bridge sets itself win whatever the case of
// the caller's spelling.
TEST_F(Bridge, SchemeRequestCarriesCommandIdsKeyAndCallerHeaders) {
  page.Eval(
      "nextRandom = 500;"
      "I.invoke('plugin:window|set_title', {title: 'x'}, {headers: {'X-Trace': 'abc',"
      " 'content-type': 'text/evil', 'casement-invoke-key': 'forged'}})");
  // The key rides in the address's query as well, where the engine's page process reads it.
  EXPECT_EQ(page.Eval("requests[0].url"), "\"ipc://localhost/plugin%3Awindow%7Cset_title?" +
                                              bridge::invoke_key_query(kTestKey) + "\"");
  EXPECT_EQ(page.Eval("requests[0].init.method"), R"("POST")");
  // Compares the complete header object, so a lower-case duplicate left over from the caller would
  // fail the test as well.
  EXPECT_EQ(page.Eval("requests[0].init.headers"),
            R"({"X-Trace":"abc","Content-Type":"application/json","Casement-Callback":"500",)"
            R"("Casement-Error":"501","Casement-Invoke-Key":"0aZ.-:+=^!/*?&<>()[]"})");
  EXPECT_EQ(page.Eval("requests[0].init.body"), R"("{\"title\":\"x\"}")");
}

// A command name that is not a string is turned into text on every call.
TEST_F(Bridge, SchemeUrlFollowsACommandObjectsTextOnEveryCall) {
  // The counter rises each time the object is converted. Reusing the text of an earlier call would
  // repeat y1, and converting twice in one call would make the second call y3.
  page.Eval(
      "var n = 0; var cmd = {toString: () => 'plugin:x|y' + (++n)};"
      "I.invoke('plugin:x|y'); I.invoke(cmd); I.invoke(cmd); I.invoke('plugin:x|y')");
  // The part after the question mark carries the key and is cut off, so only the command is
  // compared.
  EXPECT_EQ(page.Eval("requests.map((r) => r.url.split('?')[0])"),
            R"(["ipc://localhost/plugin%3Ax%7Cy","ipc://localhost/plugin%3Ax%7Cy1",)"
            R"("ipc://localhost/plugin%3Ax%7Cy2","ipc://localhost/plugin%3Ax%7Cy"])");
}

TEST_F(Bridge, SchemeRequestTakesHeadersGivenAsPairs) {
  // Headers can be given as an object or as a list of name and value pairs; reading pairs as an
  // object would produce headers named 0, 1 and so on.
  page.Eval("I.invoke('plugin:x|y', {}, {headers: [['Casement-Channel-Id', '3']]})");
  EXPECT_EQ(page.Eval("requests[0].init.headers['Casement-Channel-Id']"), R"("3")");
}

// `headers` and `body` are spliced into the script as source text, so each carries its own
// JavaScript quoting. `outcome` is matched character by character, including the order of its
// keys.
struct AnswerRow {
  const char* name;
  const char* headers;  // JavaScript object literal
  const char* body;     // JavaScript string literal
  const char* outcome;  // JSON of the tracked outcome
};

class SchemeAnswer : public testing::TestWithParam<AnswerRow> {};

// Sends one call, answers it as the row says and checks how the promise settled and that nothing
// was left behind.
TEST_P(SchemeAnswer, SettlesThePromiseByStatusHeaderAndContentType) {
  JsPage page;
  ASSERT_EQ(page.LoadAll(), "");
  // track() records how the promise settles in `outcomes`, in the order of the tracked calls.
  page.Eval("track(__CASEMENT_INTERNALS__.invoke('plugin:x|y'))");
  page.Eval(std::string("answer(0, {headers: ") + GetParam().headers +
            ", body: " + GetParam().body + "})");
  // An ArrayBuffer would turn into {} in JSON and hide its content, so it is described as text
  // under `bytes` instead of `value`.
  EXPECT_EQ(page.Eval("const o = outcomes[0]; o.value instanceof ArrayBuffer ?"
                      " {state: o.state, bytes: describeBody(o.value)} : o"),
            GetParam().outcome);
  // Both callbacks are gone after a resolve as well as after a reject.
  EXPECT_EQ(page.Eval("__CASEMENT_INTERNALS__.callbacks.size"), "0");
  // An error answer is still a valid answer: it must neither trigger the message transport nor
  // warn.
  EXPECT_EQ(page.Eval("ipc.messages.length + consoleLines.warn.length"), "0");
}

// Only the exact status `ok` resolves; a missing status or `OK` in capitals rejects. The content
// type alone decides how the body is read: JSON is parsed, plain text is kept even when it looks
// like broken JSON, and other or absent types give bytes. Only the part before a comma counts, so
// `application/json,text/plain` is parsed.
INSTANTIATE_TEST_SUITE_P(
    Bridge, SchemeAnswer,
    testing::Values(
        AnswerRow{"OkJson", "{'Casement-Response': 'ok', 'Content-Type': 'application/json'}",
                  "'{\"a\":[1]}'", R"({"state":"resolved","value":{"a":[1]}})"},
        AnswerRow{"ErrorJson", "{'Casement-Response': 'error', 'Content-Type': 'application/json'}",
                  "'\"Command plugin:x|y not allowed by ACL\"'",
                  R"({"state":"rejected","value":"Command plugin:x|y not allowed by ACL"})"},
        AnswerRow{"MissingStatusRejects", "{'Content-Type': 'application/json'}", "'1'",
                  R"({"state":"rejected","value":1})"},
        AnswerRow{"StatusOtherThanOkRejects",
                  "{'Casement-Response': 'OK', 'Content-Type': 'application/json'}", "'2'",
                  R"({"state":"rejected","value":2})"},
        AnswerRow{"TextPlain", "{'Casement-Response': 'ok', 'Content-Type': 'text/plain'}",
                  "'{not json'", R"({"state":"resolved","value":"{not json"})"},
        AnswerRow{"TypeBeforeComma",
                  "{'Casement-Response': 'ok', 'Content-Type': 'application/json,text/plain'}",
                  "'[3]'", R"({"state":"resolved","value":[3]})"},
        AnswerRow{"OctetStream",
                  "{'Casement-Response': 'ok', 'Content-Type': 'application/octet-stream'}", "'AB'",
                  R"({"state":"resolved","bytes":"bytes:65,66"})"},
        AnswerRow{"NoContentTypeIsBytes", "{'Casement-Response': 'ok'}", "'C'",
                  R"({"state":"resolved","bytes":"bytes:67"})"}),
    [](const testing::TestParamInfo<AnswerRow>& info) { return info.param.name; });

// ---- fallback to the message transport ---------------------------------------------------

struct FailureRow {
  // Used as the suffix of the test's name. The two scripts after it choose whether the request
  // fails while it is being sent or afterwards.
  const char* name;
  const char* before;  // JavaScript run before the first call
  const char* after;   // JavaScript run after it, failing its request
};

// Runs the same expectations for each way the scheme can fail, because the switch must look the
// same to the page in all of them.
class Fallback : public testing::TestWithParam<FailureRow> {};

// Once one scheme request has failed, that call is sent again as a message and later calls go
// straight to messages.
TEST_P(Fallback, SwitchesToTheMessageTransportForGood) {
  JsPage page;
  ASSERT_EQ(page.LoadAll(), "");
  // Must run before the first call, since a row may replace fetch here.
  page.Eval(GetParam().before);
  page.Eval(
      "var I = __CASEMENT_INTERNALS__; nextRandom = 10;"
      "track(I.invoke('plugin:window|title', {m: new Map([['k', 1]])},"
      " {headers: {'X-A': 'b'}}))");
  page.Eval(GetParam().after);
  // One warning tells of the switch.
  ASSERT_EQ(page.Eval("consoleLines.warn.length"), "1");
  EXPECT_EQ(page.Eval("consoleLines.warn[0].startsWith('[CASEMENT] ')"), "true");
  // The resent call keeps ids 10 and 11, so the page's original promise can still settle. The
  // caller's options stay and gain the flag that marks the scheme as blocked, and the Map has
  // become a plain object as it would in a scheme request.
  EXPECT_EQ(page.Eval("ipc.messages"),
            R"([{"cmd":"plugin:window|title","callback":10,"error":11,)"
            R"("options":{"headers":{"X-A":"b"},"customProtocolIpcBlocked":true},)"
            R"("payload":{"m":{"k":1}},"__CASEMENT_INVOKE_KEY__":"0aZ.-:+=^!/*?&<>()[]"}])");

  // Later calls never try the scheme again.
  page.Eval("track(I.invoke('plugin:app|version', new Uint8Array([1, 2])))");
  // The count still includes only the first attempt.
  EXPECT_EQ(page.Eval("requests.length"), "1");
  // A message is JSON text, so bytes that the scheme would send raw are written as a number array.
  // The ids continue with 12 and 13.
  EXPECT_EQ(page.Eval("ipc.messages[1]"),
            R"({"cmd":"plugin:app|version","callback":12,"error":13,)"
            R"("options":{"customProtocolIpcBlocked":true},"payload":[1,2],)"
            R"("__CASEMENT_INVOKE_KEY__":"0aZ.-:+=^!/*?&<>()[]"})");

  // The native side answers through runCallback.
  page.Eval("I.runCallback(10, 'Cuspira'); I.runCallback(13, 'denied')");
  // 10 is the success id of the first call and 13 the error id of the second, hence one resolves
  // and the other rejects.
  EXPECT_EQ(page.Eval("outcomes.map(o => o.state + ':' + o.value)"),
            R"(["resolved:Cuspira","rejected:denied"])");
  // Running one id of a pair also removes its partner: 10 takes 11 with it, and 13 takes 12.
  EXPECT_EQ(page.Eval("I.callbacks.size"), "0");

  // A call without arguments is written the same way, and a payload that only looks empty
  // still goes through the replacer.
  page.Eval(
      "track(I.invoke('plugin:app|name'));"
      "track(I.invoke('plugin:app|name', Object.defineProperty({}, '__CASEMENT_TO_IPC_KEY__',"
      " {value: () => 'c'})))");
  // The omitted payload is written as {}, while the object with a hidden conversion method becomes
  // "c". Writing {} for anything without visible keys would lose the latter.
  EXPECT_EQ(page.Eval("ipc.messages.slice(2)"),
            R"([{"cmd":"plugin:app|name","callback":14,"error":15,)"
            R"("options":{"customProtocolIpcBlocked":true},"payload":{},)"
            R"("__CASEMENT_INVOKE_KEY__":"0aZ.-:+=^!/*?&<>()[]"},)"
            R"({"cmd":"plugin:app|name","callback":16,"error":17,)"
            R"("options":{"customProtocolIpcBlocked":true},"payload":"c",)"
            R"("__CASEMENT_INVOKE_KEY__":"0aZ.-:+=^!/*?&<>()[]"}])");
}

// Covers a rejected promise, an answer marked ok whose JSON is broken, and a fetch that throws
// before it returns a promise. The replaced fetch still records its request, so the count of one
// holds for this row too.
INSTANTIATE_TEST_SUITE_P(
    Bridge, Fallback,
    testing::Values(FailureRow{"FetchRejects", "", "failRequest(0)"},
                    FailureRow{"BodyDoesNotParse", "",
                               "answer(0, {headers: {'Casement-Response': 'ok', 'Content-Type':"
                               " 'application/json'}, body: '{broken'})"},
                    FailureRow{"FetchThrows",
                               "window.fetch = (url, init) => { requests.push({url, init});"
                               " throw new TypeError('blocked'); }",
                               ""}),
    [](const testing::TestParamInfo<FailureRow>& info) { return info.param.name; });

// An error raised by the page's own callback is not a transport failure. Taking it for one would
// send the command a second time, and the native side would carry it out twice.
TEST_F(Bridge, CallbackThatThrowsDoesNotSendTheCommandAgain) {
  // Puts a throwing function in place of the success callback. The id is read from the request's
  // header and turned into a number, because the map's keys are numbers and a string would add a
  // separate entry.
  page.Eval(
      "I.invoke('plugin:event|emit', {event: 'a'});"
      "I.callbacks.set(Number(requests[0].init.headers['Casement-Callback']),"
      " () => { throw new Error('page bug'); });"
      "answer(0, {headers: {'Casement-Response': 'ok', 'Content-Type': 'application/json'},"
      " body: 'null'})");
  EXPECT_EQ(page.Eval("[requests.length, ipc.messages.length, consoleLines.warn.length]"),
            "[1,0,0]");
}

// With neither transport available the promise must reject; otherwise the caller would wait for
// ever.
TEST_F(Bridge, MissingMessageHandlerAfterFallbackRejectsTheCall) {
  page.Eval("delete window.ipc; track(I.invoke('plugin:x|y')); failRequest(0)");
  EXPECT_EQ(page.Eval("outcomes[0].state"), R"("rejected")");
  EXPECT_NE(page.Eval("outcomes[0].value").find("no message handler"), std::string::npos);
}

// When `window.ipc` is absent, the message goes to the handler that WebKit exposes, as the same
// JSON text.
TEST_F(Bridge, FallbackReachesWebKitsHandlerWhenThereIsNoWindowIpc) {
  page.Eval(
      "var posted = []; delete window.ipc;"
      "window.webkit = {messageHandlers: {ipc: {postMessage: t => posted.push(t)}}};"
      "I.invoke('plugin:x|y'); failRequest(0)");
  EXPECT_EQ(page.Eval("posted.map(t => JSON.parse(t).cmd)"), R"(["plugin:x|y"])");
}

// ---- events ------------------------------------------------------------------------------

class Events : public Bridge {
 protected:
  // Registers two listeners for one event, id 7 with callback h1 and id 8 with h2. The registry
  // maps an event name to an object that maps listener ids to records. Both levels have no
  // prototype, so names such as `constructor` find nothing unless they were registered.
  void SetUp() override {
    // Must come first, as the registry script needs `I` and the loaded page.
    Bridge::SetUp();
    // The registry as the native side's listen script builds it.
    page.Eval(
        "var got = []; var h1 = I.transformCallback(e => got.push(['h1', e]));"
        "var h2 = I.transformCallback(e => got.push(['h2', e]));"
        "Object.defineProperty(window, '__internal_unstable_listeners_object_id__',"
        " {value: Object.create(null), configurable: true});"
        "var R = __internal_unstable_listeners_object_id__;"
        "R['deep-link://new-url'] = Object.create(null);"
        "Object.defineProperty(R['deep-link://new-url'], 7, {value: {target: {kind: 'Any'},"
        " handlerId: h1}, configurable: true});"
        "Object.defineProperty(R['deep-link://new-url'], 8, {value: {target: {kind: 'Any'},"
        " handlerId: h2}, configurable: true});");
  }
  // Calls the delivery function by its global name and only if it exists. `ids` is JavaScript
  // source for the list of listener ids. The wrapper returns nothing, so a delivery that does not
  // throw gives undefined.
  std::string Deliver(std::string_view ids) {
    return page.Eval(
        "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn &&"
        " fn({event: 'deep-link://new-url', payload: [\"cuspira://a\"]}, " +
        std::string(ids) + ") })()");
  }
};

// Listeners run in the order of the given list and not of registration. Id 9 was never registered
// and is passed over without a warning, while each of the others sees its own id added to the
// event.
TEST_F(Events, DeliveryRunsEachListedListenerWithItsOwnId) {
  EXPECT_EQ(Deliver("[8, 9, 7]"), "undefined");
  EXPECT_EQ(page.Eval("got"),
            R"([["h2",{"event":"deep-link://new-url","payload":["cuspira://a"],"id":8}],)"
            R"(["h1",{"event":"deep-link://new-url","payload":["cuspira://a"],"id":7}]])");
  EXPECT_EQ(page.Eval("consoleLines.warn.length"), "0");
}

TEST_F(Events, DeliveryIgnoresUnknownEventsAndMalformedCalls) {
  // In turn: an unregistered event, no event object, no id list, a number in place of the list,
  // and two names that an ordinary object would inherit from its prototype.
  const char* const kCalls[] = {"fn({event: 'other', payload: 1}, [7])",
                                "fn(null, [7])",
                                "fn({event: 'deep-link://new-url'})",
                                "fn({event: 'deep-link://new-url'}, 7)",
                                "fn({event: '__proto__'}, [7])",
                                "fn({event: 'deep-link://new-url'}, ['constructor'])"};
  for (const char* call : kCalls) {
    // The wrapper has no return statement, so undefined here means that the call did not throw.
    EXPECT_EQ(
        page.Eval(std::string("(() => { const fn = __internal_unstable_listeners_function_id__; ") +
                  call + " })()"),
        "undefined")
        << call;
  }
  EXPECT_EQ(page.Eval("got.length"), "0");
}

TEST_F(Events, UnregisterListenerDropsItsCallbackAndRecord) {
  page.Eval("__CASEMENT_EVENT_PLUGIN_INTERNALS__.unregisterListener('deep-link://new-url', 7)");
  // The callback and the record of listener 7 are both gone, while the other listener keeps its
  // callback.
  EXPECT_EQ(page.Eval("[I.callbacks.has(h1), I.callbacks.has(h2), 7 in R['deep-link://new-url']]"),
            "[false,true,false]");
  Deliver("[7, 8]");
  EXPECT_EQ(page.Eval("got.map(g => g[0])"), R"(["h2"])");
  // Had the record stayed while the callback went, delivery to 7 would have run a missing id and
  // logged a warning.
  EXPECT_EQ(page.Eval("consoleLines.warn.length"), "0");
  // Unknown events and ids are no error.
  EXPECT_EQ(
      page.Eval(
          "__CASEMENT_EVENT_PLUGIN_INTERNALS__.unregisterListener('nope', 1);"
          "__CASEMENT_EVENT_PLUGIN_INTERNALS__.unregisterListener('deep-link://new-url', 99)"),
      "undefined");
}

}  // namespace
}  // namespace cuspira::pagejs_test
