// Runs the generated page integration script in JavaScriptCore against small fakes of the
// page's globals (window, navigator, caches, document, location and a URL class backed by
// our URL parser).
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "common/names.h"
#include "config/settings.h"
#include "config/version.h"
#include "url/url.h"

namespace {

using nlohmann::json;

// Compared in full with the message of the rejected promise, so a change of wording in the script
// has to be made here too.
constexpr const char* kRejection = "Service workers are disabled in the Cuspira desktop wrapper.";

// new URL(input, base) for the fake page: {"ok":true,"href":..,"host":..} or {"ok":false}.
char* native_parse_url(const char* input, const char* base_text, gpointer) {
  // Failure is the starting value, so each path that does not reach a parsed URL reports `ok:
  // false`, which the fake constructor turns into a `TypeError`.
  json out = {{"ok", false}};
  std::optional<cuspira::url::Url> base;
  if (base_text != nullptr && *base_text != '\0') base = cuspira::url::parse_optional(base_text);
  // An empty base means none was given, and the input must then be absolute. A base that was given
  // but does not parse leaves the failure in place, as `new URL` also throws for a bad base even
  // when the input is absolute.
  if (base_text == nullptr || *base_text == '\0' || base) {
    auto parsed = cuspira::url::parse(input ? input : "", base ? &*base : nullptr);
    if (parsed.ok()) {
      out = {{"ok", true}, {"href", std::string(parsed->href())}, {"host", parsed->host()}};
    }
  }
  // The string has to be a GLib allocation because the caller takes it over and frees it; a
  // pointer into `out` would dangle after the return.
  return g_strdup(out.dump().c_str());
}

// The fakes record calls in `__log` before they fail, so an attempt that throws or rejects still
// shows up. Registration `a` throws, `b` rejects and `c` succeeds; cache `v1` throws. Setting
// `location.href` is logged instead of loading anything, and `closest` refuses any selector but
// `a[href]`. The globals are made with `var` and cannot be deleted, so tweaks set them to
// `undefined`. `__globalsBefore` is taken at the very end, so that names added later can be told
// apart.
constexpr const char* kFakes = R"JS(
var window = this;
var __log = { unregistered: [], deleted: [], navigated: [], registered: 0, settled: [] };
function __registration(name, mode) {
  return { unregister: function () {
    __log.unregistered.push(name);
    if (mode === "throw") throw new Error("unregister failed");
    if (mode === "reject") return Promise.reject(new Error("unregister rejected"));
    return Promise.resolve(true);
  } };
}
// As in a browser, the container's methods live on its prototype.
var __containerMethods = {
  getRegistrations: function () {
    return Promise.resolve([__registration("a", "throw"), __registration("b", "reject"),
                            __registration("c")]);
  },
  register: function () { __log.registered++; return Promise.resolve({}); }
};
var navigator = { userAgent: "fake", serviceWorker: Object.create(__containerMethods) };
var caches = {
  keys: function () { return Promise.resolve(["v1", "v2", "v3"]); },
  delete: function (name) {
    __log.deleted.push(name);
    if (name === "v1") throw new Error("delete failed");
    return Promise.resolve(true);
  }
};
var location = {
  _href: "https://app.cuspira.com/home",
  get href() { return this._href; },
  set href(v) { __log.navigated.push(String(v)); this._href = String(v); }
};
function __Element(tag, attrs, parent) {
  this.tag = tag; this.attrs = attrs || {}; this.parent = parent || null;
}
__Element.prototype.getAttribute = function (name) {
  return Object.prototype.hasOwnProperty.call(this.attrs, name) ? String(this.attrs[name]) : null;
};
__Element.prototype.closest = function (selector) {
  if (selector !== "a[href]") throw new Error("unexpected selector " + selector);
  for (var e = this; e; e = e.parent) {
    if (e.tag === "a" && e.getAttribute("href") !== null) return e;
  }
  return null;
};
function __a(attrs, parent) { return new __Element("a", attrs, parent); }
function __span(parent) { return new __Element("span", {}, parent); }
var document = {
  baseURI: "https://app.cuspira.com/home",
  listeners: [],
  addEventListener: function (type, fn, capture) {
    this.listeners.push({ type: type, fn: fn, capture: capture });
  }
};
function __click(target) {
  var ev = { target: target, defaultPrevented: false, stopped: false,
    preventDefault: function () { this.defaultPrevented = true; },
    stopPropagation: function () { this.stopped = true; },
    stopImmediatePropagation: function () { this.stopped = true; } };
  document.listeners.forEach(function (l) { if (l.type === "click") l.fn.call(document, ev); });
  return ev;
}
function URL(input, base) {
  var r = JSON.parse(__nativeParseUrl(String(input), base === undefined ? "" : String(base)));
  if (!r.ok) throw new TypeError("Invalid URL");
  this.href = r.href;
  this.host = r.host;
}
var __globalsBefore = Object.getOwnPropertyNames(this);
)JS";

// One fresh page: fakes installed, optional tweaks applied, then the script run.
class Page {
 public:
  // The order is fixed: the fakes call `__nativeParseUrl`, the tweaks change the fakes, and the
  // script must find the page already in its final state. A new context per object keeps changes
  // made by one test out of the next.
  explicit Page(std::string_view tweaks = "") : ctx_(jsc_context_new()) {
    JSCValue* fn =
        jsc_value_new_function(ctx_, "__nativeParseUrl", G_CALLBACK(native_parse_url), nullptr,
                               nullptr, G_TYPE_STRING, 2, G_TYPE_STRING, G_TYPE_STRING);
    jsc_context_set_value(ctx_, "__nativeParseUrl", fn);
    // The context holds its own reference after `jsc_context_set_value`, so the local one is given
    // up here.
    g_object_unref(fn);
    run(kFakes);
    run(tweaks);
    const std::string_view script = cuspira::settings::page_integration_script();
    // An exception that escapes the script is kept as a flag rather than reported, so that each
    // test can assert on it.
    script_threw_ = !run(script);
  }
  ~Page() { g_object_unref(ctx_); }
  // The destructor drops the one reference to the context; a copy would drop it a second time.
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  bool script_threw() const { return script_threw_; }

  // Evaluates `code` and returns its value as text, or "THROW:<message>".
  std::string eval(std::string_view code) {
    // An exception left over from an earlier call would otherwise be taken for one thrown by this
    // code.
    jsc_context_clear_exception(ctx_);
    // The length is passed because a `string_view` need not end in a null character. Promise
    // reactions run before the call returns, so a later `eval` sees what the callbacks wrote to
    // `__log`.
    JSCValue* v = jsc_context_evaluate(ctx_, code.data(), static_cast<gssize>(code.size()));
    std::string out;
    // Looked at before the value, which means nothing after a throw.
    if (JSCException* e = jsc_context_get_exception(ctx_)) {
      out = std::string("THROW:") + jsc_exception_get_message(e);
    } else {
      char* s = jsc_value_to_string(v);
      // The conversion to text can itself throw and then gives null, which becomes an empty
      // string; the exception is cleared further down.
      out = s ? s : "";
      g_free(s);
    }
    if (v) g_object_unref(v);
    jsc_context_clear_exception(ctx_);
    return out;
  }

  // Carries arrays and objects over as JSON text. Parsing is done without exceptions, so
  // `undefined` or a `THROW:` text, neither of which is JSON, fails the check with the expression
  // in the message and returns a discarded value.
  json eval_json(std::string_view expression) {
    const std::string text = eval("JSON.stringify(" + std::string(expression) + ")");
    json value = json::parse(text, nullptr, false);
    EXPECT_FALSE(value.is_discarded()) << expression << " -> " << text;
    return value;
  }

 private:
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // Code whose own result began with `THROW:` would count as failed.
  bool run(std::string_view code) { return eval(code).rfind("THROW:", 0) != 0; }

  JSCContext* ctx_;
  bool script_threw_ = false;
};

// ---- The generated text --------------------------------------------------------------

TEST(PageScriptText, SuffixListEqualsTheNativeList) {
  // A named copy is needed because the match results point into the string and are read after the
  // search.
  const std::string script(cuspira::settings::page_integration_script());
  std::smatch m;
  // The pattern stops at the first closing bracket, so the list in the script has to stay flat and
  // be written as valid JSON with double quotes.
  ASSERT_TRUE(std::regex_search(script, m, std::regex(R"(ALLOWED_SUFFIXES = (\[[^\]]*\]);)")));
  const json list = json::parse(m[1].str());
  ASSERT_TRUE(list.is_array());
  std::vector<std::string> native(cuspira::settings::allowed_suffixes().begin(),
                                  cuspira::settings::allowed_suffixes().end());
  // Order counts as well as content. The page and the window each judge hosts from their own list,
  // and a difference would make one redirect what the other loads.
  EXPECT_EQ(list.get<std::vector<std::string>>(), native);
}

TEST(PageScriptText, IsOneImmediatelyInvokedFunction) {
  std::string script(cuspira::settings::page_integration_script());
  // Trailing whitespace, such as a final newline, is ignored. The cast is needed because
  // `std::isspace` is undefined for negative character values.
  while (!script.empty() && std::isspace(static_cast<unsigned char>(script.back()))) {
    script.pop_back();
  }
  // Everything sits inside one function, so helper names declared in it do not become globals of
  // the page.
  EXPECT_TRUE(script.starts_with("(function () {")) << script.substr(0, 40);
  EXPECT_TRUE(script.ends_with("})();"));
}

// ---- Section 1: the flag -------------------------------------------------------------

struct FlagRow {
  const char* name;
  const char* expression;
  const char* expected;
};

void PrintTo(const FlagRow& row, std::ostream* os) { *os << row.name; }

class FlagTest : public testing::TestWithParam<FlagRow> {};

// Each row gets its own page, as some of them change the object they look at.
TEST_P(FlagTest, Holds) {
  Page page;
  ASSERT_FALSE(page.script_threw());
  EXPECT_EQ(page.eval(GetParam().expression), GetParam().expected);
}

// The property is locked but the object behind it is not. Replacing or deleting
// `__CUSPIRA_DESKTOP__` is ignored in sloppy code and throws a `TypeError` in strict code, while
// its `version` field can still be overwritten. The rows on enumeration matter for pages that loop
// over `window`, which must not come across the flag. The last row filters the current global
// names by `__globalsBefore` and expects one new name.
const FlagRow kFlagRows[] = {
    {"IsAPlainObjectWithTwoFields", "Object.keys(window.__CUSPIRA_DESKTOP__).join()",
     "version,platform"},
    {"NotEnumerable", "Object.keys(window).indexOf('__CUSPIRA_DESKTOP__')", "-1"},
    {"NotListedByForIn",
     "(function(){for (var k in window) if (k === '__CUSPIRA_DESKTOP__') return 'listed';"
     " return 'hidden';})()",
     "hidden"},
    {"NotWritableNorConfigurable",
     "(function(){var d = Object.getOwnPropertyDescriptor(window, '__CUSPIRA_DESKTOP__');"
     " return [d.writable, d.configurable, d.enumerable].join();})()",
     "false,false,false"},
    {"AssignmentHasNoEffect",
     "window.__CUSPIRA_DESKTOP__ = {version: 'x'}; window.__CUSPIRA_DESKTOP__.platform",
     "casement"},
    {"DeleteHasNoEffect",
     "[delete window.__CUSPIRA_DESKTOP__, typeof window.__CUSPIRA_DESKTOP__].join()",
     "false,object"},
    {"StrictAssignmentThrowsTypeError",
     "(function(){'use strict'; try { window.__CUSPIRA_DESKTOP__ = 1; return 'no error'; }"
     " catch (e) { return e instanceof TypeError; }})()",
     "true"},
    {"StrictDeleteThrowsTypeError",
     "(function(){'use strict'; try { delete window.__CUSPIRA_DESKTOP__; return 'no error'; }"
     " catch (e) { return e instanceof TypeError; }})()",
     "true"},
    {"FieldsStayWritable",
     "window.__CUSPIRA_DESKTOP__.version = 'changed'; window.__CUSPIRA_DESKTOP__.version",
     "changed"},
    {"ObjectNotFrozen", "Object.isFrozen(window.__CUSPIRA_DESKTOP__)", "false"},
    {"NoOtherGlobal",
     "Object.getOwnPropertyNames(this).filter(function (n) {"
     " return __globalsBefore.indexOf(n) < 0; }).join()",
     "__CUSPIRA_DESKTOP__"},
};
INSTANTIATE_TEST_SUITE_P(Table, FlagTest, testing::ValuesIn(kFlagRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Flag, CarriesTheBuildVersionAndTheShellToken) {
  Page page;
  // Compared with the build's own constants, so the values in the generated script cannot go stale
  // unnoticed.
  EXPECT_EQ(page.eval("window.__CUSPIRA_DESKTOP__.version"), cuspira::config::kProjectVersion);
  EXPECT_EQ(page.eval("window.__CUSPIRA_DESKTOP__.platform"), cuspira::names::kToken);
}

// ---- Section 2: service workers and caches --------------------------------------------

TEST(ServiceWorkers, RegistrationIsRejectedWithTheMessage) {
  Page page;
  // Each outcome pushes a text, so the log shows which branch ran; `true:` in front of the message
  // confirms that the reason is a real `Error`.
  page.eval(
      "navigator.serviceWorker.register('/sw.js', {scope: '/'}).then("
      " function () { __log.settled.push('resolved'); },"
      " function (e) { __log.settled.push((e instanceof Error) + ':' + e.message); });");
  EXPECT_EQ(page.eval_json("__log.settled"), json::array({std::string("true:") + kRejection}));
  // The fake's own `register` counts its calls, so zero shows that the request was turned away
  // before it got there.
  EXPECT_EQ(page.eval("__log.registered"), "0");
  // Replaced on this document's container itself.
  EXPECT_EQ(page.eval("Object.prototype.hasOwnProperty.call(navigator.serviceWorker, 'register')"),
            "true");
}

// A change to the fakes and what the cleaning should then attempt. The two lists hold attempts in
// call order, not successes, because the fakes log a name before they fail.
struct CleaningRow {
  const char* name;
  const char* tweaks;  // run before the script
  json unregistered;
  json deleted;
  // Whether `register` has become the container's own property. The original lives on the
  // prototype, so this tells the two apart.
  bool register_replaced;
};

void PrintTo(const CleaningRow& row, std::ostream* os) { *os << row.name; }

class CleaningTest : public testing::TestWithParam<CleaningRow> {};

TEST_P(CleaningTest, RemovesWhatItCanAndKeepsGoing) {
  const CleaningRow& row = GetParam();
  Page page(row.tweaks);
  ASSERT_FALSE(page.script_threw());
  EXPECT_EQ(page.eval_json("__log.unregistered"), row.unregistered);
  EXPECT_EQ(page.eval_json("__log.deleted"), row.deleted);
  // The first operand covers the row that removes `serviceWorker`: `hasOwnProperty.call(undefined,
  // ...)` would throw instead of giving `false`.
  EXPECT_EQ(page.eval("!!navigator.serviceWorker && "
                      "Object.prototype.hasOwnProperty.call(navigator.serviceWorker, 'register')"),
            row.register_replaced ? "true" : "false");
  // The other sections ran regardless.
  EXPECT_EQ(page.eval("typeof window.__CUSPIRA_DESKTOP__"), "object");
  EXPECT_EQ(page.eval("document.listeners.length"), "1");
}

// A rejected `getRegistrations` is handled on its own, and the caches are still cleaned. A
// synchronous throw ends the whole step: no cache is touched and `register` stays as it was, so
// the request for registrations must come before the replacement. In the first row `a` throws and
// `b` rejects, yet `c` is still reached, and `v2` and `v3` follow the failing `v1`.
const CleaningRow kCleaningRows[] = {
    {"EveryRegistrationAndCacheDespiteErrors", "", json{"a", "b", "c"}, json{"v1", "v2", "v3"},
     true},
    {"FailedRegistrationRequestStillCleansCaches",
     "navigator.serviceWorker.getRegistrations = function () {"
     " return Promise.reject(new Error('denied')); };",
     json::array(), json{"v1", "v2", "v3"}, true},
    {"FailedCacheRequest",
     "caches.keys = function () { return Promise.reject(new Error('denied')); };",
     json{"a", "b", "c"}, json::array(), true},
    {"NoServiceWorkerMember", "delete navigator.serviceWorker;", json::array(),
     json{"v1", "v2", "v3"}, false},
    {"NoCacheStorage", "caches = undefined;", json{"a", "b", "c"}, json::array(), true},
    {"CacheStorageWithoutKeys", "caches = {};", json{"a", "b", "c"}, json::array(), true},
    // An error in the service worker step skips the cache step for this document.
    {"ThrowingServiceWorkerSkipsCaches",
     "navigator.serviceWorker.getRegistrations = function () { throw new Error('boom'); };",
     json::array(), json::array(), false},
};
INSTANTIATE_TEST_SUITE_P(Table, CleaningTest, testing::ValuesIn(kCleaningRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sections, FailingFlagDefinitionDoesNotStopTheOthers) {
  // A property defined this way is neither writable nor configurable, so the script's own
  // definition of the flag throws. The page's value must survive and the later sections must still
  // run.
  Page page("Object.defineProperty(window, '__CUSPIRA_DESKTOP__', {value: 'page'});");
  ASSERT_FALSE(page.script_threw());
  EXPECT_EQ(page.eval("window.__CUSPIRA_DESKTOP__"), "page");
  // The extra parentheses keep the commas inside the braces from being read as separators of macro
  // arguments.
  EXPECT_EQ(page.eval_json("__log.deleted"), (json{"v1", "v2", "v3"}));
  EXPECT_EQ(page.eval("document.listeners.length"), "1");
}

TEST(Sections, MissingDocumentDoesNotStopTheOthers) {
  // Leaves the link section without anything to attach its listener to, while the flag and the
  // cleaning must still work.
  Page page("document = undefined;");
  ASSERT_FALSE(page.script_threw());
  EXPECT_EQ(page.eval("typeof window.__CUSPIRA_DESKTOP__"), "object");
  EXPECT_EQ(page.eval_json("__log.deleted"), (json{"v1", "v2", "v3"}));
}

// ---- Section 3: links that would open a new tab ----------------------------------------

TEST(Links, OneCaptureClickListenerOnTheDocument) {
  Page page;
  // The expected value is parsed from text because a braced list holding one pair of a string and
  // a value would become a JSON object, not an array. Capture matters: the listener runs before
  // handlers on the clicked element, which could otherwise stop the event first.
  EXPECT_EQ(page.eval_json("document.listeners.map(function (l) {"
                           " return [l.type, l.capture]; })"),
            json::parse(R"([["click", true]])"));
}

// One click, described by script text that builds the clicked element and by the address of the
// page it is on.
struct ClickRow {
  const char* name;
  // Pasted into the script unquoted, so it is run as code and may be `null` or a nested call.
  const char* target;  // expression giving the click target
  const char* base;    // the document's base URL
  bool prevented;
  // The address given to `location.href`, or empty when the link must be left to the browser.
  std::optional<const char*> navigated;
};

void PrintTo(const ClickRow& row, std::ostream* os) { *os << row.name; }

class ClickTest : public testing::TestWithParam<ClickRow> {};

// `base` is set after the script has run, so relative links come out right only if the script
// reads `document.baseURI` at the time of the click.
TEST_P(ClickTest, RedirectsOnlyOutsideNewTabLinks) {
  const ClickRow& row = GetParam();
  Page page;
  // `json(...).dump()` turns the base into a quoted and escaped string literal.
  const std::string code = "(function () { document.baseURI = " + json(row.base).dump() +
                           "; var ev = __click(" + row.target +
                           "); return {prevented: ev.defaultPrevented, stopped: ev.stopped,"
                           " navigated: __log.navigated}; })()";
  const json result = page.eval_json(code);
  // If this fails, the code is run again just for the message, since `eval` shows the thrown text
  // that `eval_json` could not parse.
  ASSERT_TRUE(result.is_object()) << page.eval(code);
  EXPECT_EQ(result["prevented"], row.prevented);
  // Even a redirected click travels on, so the page's own click handlers still see it.
  EXPECT_EQ(result["stopped"], false);
  json expected_navigation = json::array();
  // Comparing with a whole list also catches a second navigation from the same click.
  if (row.navigated) expected_navigation.push_back(*row.navigated);
  EXPECT_EQ(result["navigated"], expected_navigation);
}

constexpr const char* kApp = "https://app.cuspira.com/home";

const ClickRow kClickRows[] = {
    {"OutsideHost", "__a({href: 'https://partner.example/p?x=1#t', target: '_blank'})", kApp, true,
     "https://partner.example/p?x=1#t"},
    {"AppHostLeftAlone",
     "__a({href: 'https://app.cuspira.com/docs', target: '_blank'})",
     kApp,
     false,
     {}},
    {"DeepSubdomainLeftAlone",
     "__a({href: 'https://a.b.googleusercontent.com/x', target: '_blank'})",
     kApp,
     false,
     {}},
    {"SuffixItselfLeftAlone",
     "__a({href: 'https://gstatic.com/', target: '_blank'})",
     kApp,
     false,
     {}},
    {"PortMakesItOutside", "__a({href: 'https://app.cuspira.com:8443/x', target: '_blank'})", kApp,
     true, "https://app.cuspira.com:8443/x"},
    {"DefaultPortIsNoPort",
     "__a({href: 'https://app.cuspira.com:443/x', target: '_blank'})",
     kApp,
     false,
     {}},
    {"Mailto", "__a({href: 'mailto:someone@example.com', target: '_blank'})", kApp, true,
     "mailto:someone@example.com"},
    {"Tel", "__a({href: 'tel:+15551234567', target: '_blank'})", kApp, true, "tel:+15551234567"},
    {"GluedSuffix", "__a({href: 'https://evilcuspira.com/', target: '_blank'})", kApp, true,
     "https://evilcuspira.com/"},
    {"TrailingDotHost", "__a({href: 'https://cuspira.com./', target: '_blank'})", kApp, true,
     "https://cuspira.com./"},
    {"SpanInsideOutsideLink",
     "__span(__span(__a({href: 'https://partner.example/', target: '_blank'})))", kApp, true,
     "https://partner.example/"},
    {"InnerAnchorShadowsOuter",
     "__span(__a({href: 'https://app.cuspira.com/x', target: '_blank'},"
     " __a({href: 'https://partner.example/', target: '_blank'})))",
     kApp,
     false,
     {}},
    {"NoTarget", "__a({href: 'https://partner.example/'})", kApp, false, {}},
    {"TargetSelf", "__a({href: 'https://partner.example/', target: '_self'})", kApp, false, {}},
    {"TargetOtherCase",
     "__a({href: 'https://partner.example/', target: '_BLANK'})",
     kApp,
     false,
     {}},
    {"Fragment", "__a({href: '#section', target: '_blank'})", kApp, false, {}},
    {"LoneHash", "__a({href: '#', target: '_blank'})", kApp, false, {}},
    {"JavascriptUrl", "__a({href: 'javascript:void(0)', target: '_blank'})", kApp, false, {}},
    {"EmptyHref", "__a({href: '', target: '_blank'})", kApp, false, {}},
    {"NoHrefAttribute", "__a({target: '_blank'})", kApp, false, {}},
    {"Unresolvable", "__a({href: 'https://', target: '_blank'})", kApp, false, {}},
    {"RelativeOnAppHost", "__a({href: '/docs/a', target: '_blank'})", kApp, false, {}},
    {"RelativeAgainstOutsideBase", "__a({href: 'other', target: '_blank'})",
     "https://partner.example/dir/page", true, "https://partner.example/dir/other"},
    {"NullTarget", "null", kApp, false, {}},
    {"TargetWithoutClosest", "({nodeType: 3})", kApp, false, {}},
};
INSTANTIATE_TEST_SUITE_P(Table, ClickTest, testing::ValuesIn(kClickRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
