// The scripts that act on the page's document: the outside-link click script, drag
// regions, print and the inspector hot key.
#include <gtest/gtest.h>

#include <string>

#include "bridge/js/page_scripts.h"
#include "js_page.h"

namespace cuspira::pagejs_test {
namespace {

// Expected value when no command was sent. Checks compare against the text of the list that
// invoked() yields, so no commands reads as "[]" and not as an empty string.
constexpr const char* kNothing = "[]";

// ---- outside-link click script -----------------------------------------------------------

struct ClickRow {
  // Becomes the suffix of the generated test name, so GoogleTest needs it to be unique within the
  // table and made of letters and digits without spaces or punctuation.
  const char* name;
  // Pasted unquoted between "setBody(" and ")", so it has to be a single JavaScript expression. A
  // body that needs statements wraps them in a function called on the spot.
  const char* body;     // JavaScript building the body with el()
  // Looked up in byId, so the body has to contain an element created with this id.
  const char* target;   // id of the clicked element
  const char* invoked;  // JSON list of invoked commands
  // Expected defaultPrevented of the click. In the table it is true exactly where a command is
  // expected, so a link that the script leaves alone keeps its normal behaviour.
  bool prevented;
};

class OutsideLinkClick : public testing::TestWithParam<ClickRow> {};

// Follows a page that is still loading: the scripts go in first, then the body is built, and only
// then does contentLoaded() run. The click comes last, because the script waits for that event
// before it can listen on the body.
TEST_P(OutsideLinkClick, OpensOnlyBlankLinksToWebMailAndPhone) {
  const ClickRow& row = GetParam();
  JsPage page;
  ASSERT_EQ(page.LoadAll(), "");
  page.Eval(std::string("setBody(") + row.body + "); contentLoaded()");
  // The value of the last expression comes back as text, which is why a boolean is compared with
  // "true" or "false". The event stays in a variable so that its state can be read after dispatch.
  EXPECT_EQ(page.Eval(std::string("var e = fire(byId['") + row.target +
                      "'], 'click', {button: 0}); e.defaultPrevented"),
            row.prevented ? "true" : "false");
  EXPECT_EQ(page.Eval("invoked()"), row.invoked);
}

// Builds the body by joining adjacent string literals, so href must be a literal and not a
// variable. BLANK_LINK("tel:1") yields an anchor 'a' with href 'tel:1' and target '_blank'. The
// span 's' inside it lets a row click on a descendant of the link.
#define BLANK_LINK(href) \
  "el('body', {}, el('a', {id: 'a', href: '" href "', target: '_blank'}, el('span', {id: 's'})))"

INSTANTIATE_TEST_SUITE_P(
    Page, OutsideLinkClick,
    testing::Values(
        ClickRow{"Https", BLANK_LINK("https://example.org/x?y#z"), "a",
                 R"(["plugin:shell|open {\"path\":\"https://example.org/x?y#z\"}"])", true},
        ClickRow{"Http", BLANK_LINK("http://example.org/"), "a",
                 R"(["plugin:shell|open {\"path\":\"http://example.org/\"}"])", true},
        ClickRow{"SpanInsideLink", BLANK_LINK("https://example.org/"), "s",
                 R"(["plugin:shell|open {\"path\":\"https://example.org/\"}"])", true},
        ClickRow{"Mailto", BLANK_LINK("mailto:a@example.org"), "a",
                 R"(["plugin:shell|open {\"path\":\"mailto:a@example.org\"}"])", true},
        ClickRow{"Tel", BLANK_LINK("tel:+4912345"), "a",
                 R"(["plugin:shell|open {\"path\":\"tel:+4912345\"}"])", true},
        ClickRow{"FileUrlIgnored", BLANK_LINK("file:///etc/passwd"), "a", kNothing, false},
        ClickRow{"PrefixIsCaseSensitive", BLANK_LINK("HTTPS://example.org/"), "a", kNothing, false},
        ClickRow{"NoTargetIgnored",
                 "el('body', {}, el('a', {id: 'a', href: 'https://example.org/'}))", "a", kNothing,
                 false},
        ClickRow{"TargetSelfIgnored",
                 "el('body', {}, el('a', {id: 'a', href: 'https://e.org/', target: '_self'}))", "a",
                 kNothing, false},
        ClickRow{"NoHrefIgnored", "el('body', {}, el('a', {id: 'a', target: '_blank'}))", "a",
                 kNothing, false},
        ClickRow{"InnerAnchorShadowsOuter",
                 "el('body', {}, el('a', {href: 'https://outer.org/', target: '_blank'},"
                 " el('a', {href: 'https://inner.org/'}, el('span', {id: 's'}))))",
                 "s", kNothing, false},
        ClickRow{"InnerAnchorWins",
                 "el('body', {}, el('a', {href: 'https://outer.org/'},"
                 " el('a', {id: 'a', href: 'https://inner.org/', target: '_blank'})))",
                 "a", R"(["plugin:shell|open {\"path\":\"https://inner.org/\"}"])", true},
        ClickRow{"NoAnchor", "el('body', {}, el('div', {id: 'd'}))", "d", kNothing, false},
        ClickRow{"AnchorWhoseHrefIsNoText",
                 "(() => { const a = el('a', {id: 'a', target: '_blank'});"
                 " Object.defineProperty(a, 'href', {value: {baseVal: 'https://e.org/'}});"
                 " return el('body', {}, a); })()",
                 "a", kNothing, false}),
    [](const testing::TestParamInfo<ClickRow>& info) { return info.param.name; });

// The ready state and the body are set before the scripts load, and contentLoaded() is never
// called. The click can therefore only work if the script attaches its listener while it is being
// loaded.
TEST(OutsideLinkClickSetup, ListensOnTheBodyAtOnceWhenTheDocumentIsReady) {
  JsPage page;
  page.Eval("document.readyState = 'complete'; setBody(" BLANK_LINK("https://e.org/") ")");
  ASSERT_EQ(page.LoadAll(), "");
  page.Eval("fire(byId.a, 'click', {button: 0})");
  EXPECT_EQ(page.Eval("invoked().length"), "1");
  // Counts only non-capturing click listeners on the body, which pins both where the script
  // listens and in which phase.
  EXPECT_EQ(page.Eval("document.body.listeners.filter(l => l.type === 'click' && !l.capture)"
                      ".length"),
            "1");
}

// No setBody() call precedes the event, so the content-loaded handler runs on a page whose body
// was never built and must still finish normally.
TEST(OutsideLinkClickSetup, WaitsForContentLoadedAndCopesWithoutABody) {
  JsPage page;
  ASSERT_EQ(page.LoadAll(), "");
  // The script listens on the window in the capture phase; a listener on the document or in the
  // bubble phase would fail this check.
  EXPECT_EQ(page.Eval("window.listeners.some(l => l.type === 'DOMContentLoaded' && l.capture)"),
            "true");
  EXPECT_EQ(page.Eval("contentLoaded()"), "undefined");
}

// LoadAll() has already run the click script once, and the second load repeats just that script in
// the same page. If both runs left a working listener, one click would send two commands and the
// length would be 2.
TEST(OutsideLinkClickSetup, RunningTheScriptTwiceKeepsOneListener) {
  JsPage page;
  page.Eval("document.readyState = 'complete'; setBody(" BLANK_LINK("https://e.org/") ")");
  ASSERT_EQ(page.LoadAll(), "");
  ASSERT_EQ(page.Load({std::string(bridge::outside_link_click_script())}), "");
  page.Eval("fire(byId.a, 'click', {button: 0})");
  EXPECT_EQ(page.Eval("invoked().length"), "1");
}

// ---- drag regions ------------------------------------------------------------------------

struct DragRow {
  const char* name;
  // The event is always fired at byId.t, so a body without an element of id 't' gives the test
  // nothing to press.
  const char* body;  // JavaScript building the body; the pressed element has id 't'
  bool drags;
};

class DragRegion : public testing::TestWithParam<DragRow> {};

// The page's own mousedown listener is added after the bridge scripts and in the capture phase. A
// pageSaw of 0 thus shows that a press which starts a drag is stopped before even an early page
// listener gets it. The press has button 0 and detail 1, meaning the primary button and the first
// click of a sequence.
TEST_P(DragRegion, DecidesWhetherAPrimaryPressStartsADrag) {
  const DragRow& row = GetParam();
  JsPage page;
  ASSERT_EQ(page.LoadAll(), "");
  page.Eval(std::string("setBody(") + row.body +
            "); contentLoaded();"
            "var pageSaw = 0; document.addEventListener('mousedown', () => ++pageSaw, true);"
            "var e = fire(byId.t, 'mousedown', {button: 0, detail: 1, clientX: 5, clientY: 5})");
  if (row.drags) {
    EXPECT_EQ(page.Eval("invoked()"), R"(["plugin:window|start_dragging {}"])");
    EXPECT_EQ(page.Eval("[e.defaultPrevented, e.stopped, pageSaw]"), "[true,true,0]");
  } else {
    // A press that starts no drag must reach the page untouched: its default action stays allowed
    // and the page's listener runs exactly once.
    EXPECT_EQ(page.Eval("invoked()"), kNothing);
    EXPECT_EQ(page.Eval("[e.defaultPrevented, pageSaw]"), "[false,1]");
  }
}

// The single quotes belong to the JavaScript text, since an attribute name with hyphens needs
// quoting as an object key. ATTR ": 'deep'" becomes 'data-casement-drag-region': 'deep'.
#define ATTR "'data-casement-drag-region'"
// The surrounding deep region carries no id, so inner has to supply the element with id 't'.
#define IN_DEEP(inner) "el('body', {}, el('div', {" ATTR ": 'deep'}, " inner "))"

// A plain value, even an unknown one such as 'x', marks only the element itself, while 'deep' also
// covers descendants. Between the pressed element and a deep region, 'true' on an ancestor is
// passed over but 'false' ends the search, and a 'deep' nearer than a 'false' wins. Interactive
// elements on the way block the drag, as SpanInsideButton shows, unless the pressed element
// carries the attribute itself. Editable content, tabindex '0' and the listed roles count as
// interactive; contenteditable 'false', tabindex '-1' and the role 'presentation' do not.
INSTANTIATE_TEST_SUITE_P(
    Page, DragRegion,
    testing::Values(
        DragRow{"BareAttribute", "el('body', {}, el('div', {id: 't', " ATTR ": ''}))", true},
        DragRow{"TrueValue", "el('body', {}, el('div', {id: 't', " ATTR ": 'true'}))", true},
        DragRow{"OtherValueMarksTheElement", "el('body', {}, el('div', {id: 't', " ATTR ": 'x'}))",
                true},
        DragRow{"TrueDoesNotReachChildren",
                "el('body', {}, el('div', {" ATTR ": 'true'}, el('span', {id: 't'})))", false},
        DragRow{"DeepReachesDescendants", IN_DEEP("el('div', {}, el('span', {id: 't'}))"), true},
        DragRow{"DeepOnTheElement", "el('body', {}, el('div', {id: 't', " ATTR ": 'deep'}))", true},
        DragRow{"TrueInsideDeepStillDrags",
                IN_DEEP("el('div', {" ATTR ": 'true'}, el('span', {id: 't'}))"), true},
        DragRow{"FalseOnTheElement", "el('body', {}, el('div', {id: 't', " ATTR ": 'false'}))",
                false},
        DragRow{"FalseInsideDeep", IN_DEEP("el('div', {" ATTR ": 'false'}, el('span', {id: 't'}))"),
                false},
        DragRow{"DeepInsideFalse",
                "el('body', {" ATTR ": 'false'}, el('div', {" ATTR
                ": 'deep'}, el('i', {id: 't'})))",
                true},
        DragRow{"NoAttribute", "el('body', {}, el('div', {id: 't'}))", false},
        DragRow{"Anchor", IN_DEEP("el('a', {id: 't'})"), false},
        DragRow{"Button", IN_DEEP("el('button', {id: 't'})"), false},
        DragRow{"Input", IN_DEEP("el('input', {id: 't'})"), false},
        DragRow{"Select", IN_DEEP("el('select', {id: 't'})"), false},
        DragRow{"Textarea", IN_DEEP("el('textarea', {id: 't'})"), false},
        DragRow{"Label", IN_DEEP("el('label', {id: 't'})"), false},
        DragRow{"Summary", IN_DEEP("el('summary', {id: 't'})"), false},
        DragRow{"SpanInsideButton", IN_DEEP("el('button', {}, el('span', {id: 't'}))"), false},
        DragRow{"ButtonCarryingTheAttribute", IN_DEEP("el('button', {id: 't', " ATTR ": ''})"),
                true},
        DragRow{"AnchorCarryingTheAttributeOutsideDeep",
                "el('body', {}, el('a', {id: 't', " ATTR ": 'true'}))", true},
        DragRow{"ContentEditable", IN_DEEP("el('div', {id: 't', contenteditable: ''})"), false},
        DragRow{"ContentEditablePlaintext",
                IN_DEEP("el('div', {id: 't', contenteditable: 'plaintext-only'})"), false},
        DragRow{"ContentEditableFalse", IN_DEEP("el('div', {id: 't', contenteditable: 'false'})"),
                true},
        DragRow{"TabindexZero", IN_DEEP("el('div', {id: 't', tabindex: '0'})"), false},
        DragRow{"TabindexMinusOne", IN_DEEP("el('div', {id: 't', tabindex: '-1'})"), true},
        DragRow{"RoleButton", IN_DEEP("el('div', {id: 't', role: 'button'})"), false},
        DragRow{"RoleLink", IN_DEEP("el('div', {id: 't', role: 'link'})"), false},
        DragRow{"RoleMenuitem", IN_DEEP("el('div', {id: 't', role: 'menuitem'})"), false},
        DragRow{"RoleTab", IN_DEEP("el('div', {id: 't', role: 'tab'})"), false},
        DragRow{"RoleCheckbox", IN_DEEP("el('div', {id: 't', role: 'checkbox'})"), false},
        DragRow{"RoleRadio", IN_DEEP("el('div', {id: 't', role: 'radio'})"), false},
        DragRow{"RoleSwitch", IN_DEEP("el('div', {id: 't', role: 'switch'})"), false},
        DragRow{"RoleOption", IN_DEEP("el('div', {id: 't', role: 'option'})"), false},
        DragRow{"RolePresentation", IN_DEEP("el('div', {id: 't', role: 'presentation'})"), true}),
    [](const testing::TestParamInfo<DragRow>& info) { return info.param.name; });

struct PressRow {
  const char* name;
  const char* presses;  // JavaScript firing events at byId.t
  const char* invoked;
};

class DragRegionPresses : public testing::TestWithParam<PressRow> {};

// The detail value is the click count. A first press starts a drag, whereas a second press sends
// nothing by itself: the toggle waits for the release, which must come at the same position.
TEST_P(DragRegionPresses, DoubleClickReleasedInPlaceTogglesMaximize) {
  JsPage page;
  ASSERT_EQ(page.LoadAll(), "");
  // The helpers are declared with var so that the next Eval() call can still use them. The
  // vertical position stays at 1, so rows vary only the click count, the horizontal position and,
  // if given, the button.
  page.Eval(
      "setBody(el('body', {}, el('header', {id: 't', 'data-casement-drag-region': 'deep'})));"
      "contentLoaded();"
      "var press = (detail, x, button = 0) => fire(byId.t, 'mousedown', {button, detail,"
      " clientX: x, clientY: 1});"
      "var release = (detail, x, button = 0) => fire(byId.t, 'mouseup', {button, detail,"
      " clientX: x, clientY: 1});");
  page.Eval(GetParam().presses);
  EXPECT_EQ(page.Eval("invoked()"), GetParam().invoked);
}

// In DoubleClickInPlace, press(1, 3) sends start_dragging, press(2, 3) sends nothing and
// release(2, 3) sends the toggle. Releasing at 9 after pressing at 3 leaves only the first drag.
// The last row releases twice after one double press: the first release uses up the remembered
// press, so the second sends nothing.
INSTANTIATE_TEST_SUITE_P(
    Page, DragRegionPresses,
    testing::Values(
        PressRow{
            "DoubleClickInPlace", "press(1, 3); release(1, 3); press(2, 3); release(2, 3)",
            R"(["plugin:window|start_dragging {}","plugin:window|internal_toggle_maximize {}"])"},
        PressRow{"DoubleClickReleasedElsewhere",
                 "press(1, 3); release(1, 3); press(2, 3); release(2, 9)",
                 R"(["plugin:window|start_dragging {}"])"},
        PressRow{"ReleaseWithoutDoublePress", "release(2, 3)", kNothing},
        PressRow{"SecondaryButton", "press(1, 3, 2); press(2, 3, 2); release(2, 3, 2)", kNothing},
        PressRow{"OnlyOneToggleForOneRelease", "press(2, 3); release(2, 3); release(2, 3)",
                 R"(["plugin:window|internal_toggle_maximize {}"])"}),
    [](const testing::TestParamInfo<PressRow>& info) { return info.param.name; });

// Both loads run in the same page, so the second must notice the first or the press would send two
// commands. The body is built afterwards and contentLoaded() is not called, so drag handling may
// depend on neither.
TEST(DragRegionReload, RunningTheScriptsTwiceStartsOneDragPerPress) {
  JsPage page;
  ASSERT_EQ(page.LoadAll(), "");
  ASSERT_EQ(page.LoadAll(), "");
  page.Eval(
      "setBody(el('body', {}, el('div', {id: 't', 'data-casement-drag-region': ''})));"
      "fire(byId.t, 'mousedown', {button: 0, detail: 1})");
  EXPECT_EQ(page.Eval("invoked()"), R"(["plugin:window|start_dragging {}"])");
}

// ---- print -------------------------------------------------------------------------------

TEST(Print, AsksTheNativeSideAndReturnsThatPromise) {
  JsPage page;
  ASSERT_EQ(page.LoadAll(), "");
  // track() records how the promise from print() settles, which is read back through outcomes
  // below. The command itself must already be sent at this point, before any answer exists.
  page.Eval("track(window.print())");
  EXPECT_EQ(page.Eval("invoked()"), R"(["plugin:webview|print {}"])");
  // Answers the first command with an error reply. The body is JSON text including its own quotes,
  // and the rejection value below lacks them, so the reply was decoded before it reached the
  // caller.
  page.Eval(
      "answer(0, {headers: {'Casement-Response': 'error', 'Content-Type':"
      " 'application/json'}, body: '\"Command plugin:webview|print not allowed by ACL\"'})");
  EXPECT_EQ(page.Eval("outcomes[0]"),
            R"({"state":"rejected","value":"Command plugin:webview|print not allowed by ACL"})");
}

// ---- inspector hot key -------------------------------------------------------------------

struct HotKeyRow {
  const char* name;
  // Chosen when the scripts are generated, not at run time: it is passed to bridge_init_scripts(),
  // so each row loads a differently configured page.
  bridge::InspectorHotKey hot_key;
  const char* key_event;  // JavaScript object literal
  bool toggles;
};

class InspectorHotKey : public testing::TestWithParam<HotKeyRow> {};

// The same key press is fired twice, before and after the content is loaded. The first must send
// nothing, so whatever the list holds afterwards comes from the second press alone.
TEST_P(InspectorHotKey, TogglesTheInspectorOnlyForItsExactCombination) {
  const HotKeyRow& row = GetParam();
  JsPage page;
  ASSERT_EQ(page.Load(bridge::bridge_init_scripts(kTestKey, "main", "main", row.hot_key)), "");
  const std::string press = std::string("fire(document, 'keydown', ") + row.key_event + ")";
  page.Eval(press);
  EXPECT_EQ(page.Eval("invoked()"), kNothing) << "not installed before the content is loaded";
  page.Eval("contentLoaded(); " + press);
  EXPECT_EQ(page.Eval("invoked()"),
            row.toggles ? R"(["plugin:webview|internal_toggle_devtools {}"])" : kNothing);
}

using Key = bridge::InspectorHotKey;

INSTANTIATE_TEST_SUITE_P(
    Page, InspectorHotKey,
    testing::Values(HotKeyRow{"LinuxCtrlShiftI", Key::kControlShiftI,
                              "{code: 'KeyI', ctrlKey: true, shiftKey: true}", true},
                    HotKeyRow{"LinuxCtrlI", Key::kControlShiftI, "{code: 'KeyI', ctrlKey: true}",
                              false},
                    HotKeyRow{"LinuxExtraAlt", Key::kControlShiftI,
                              "{code: 'KeyI', ctrlKey: true, shiftKey: true, altKey: true}", false},
                    HotKeyRow{"LinuxOtherKey", Key::kControlShiftI,
                              "{code: 'KeyJ', ctrlKey: true, shiftKey: true}", false},
                    HotKeyRow{"LinuxMacCombination", Key::kControlShiftI,
                              "{code: 'KeyI', metaKey: true, altKey: true}", false},
                    HotKeyRow{"MacCommandOptionI", Key::kCommandOptionI,
                              "{code: 'KeyI', metaKey: true, altKey: true}", true},
                    HotKeyRow{"MacLinuxCombination", Key::kCommandOptionI,
                              "{code: 'KeyI', ctrlKey: true, shiftKey: true}", false}),
    [](const testing::TestParamInfo<HotKeyRow>& info) { return info.param.name; });

// The ready state has to change before the scripts load, since they look at it while running. With
// 'interactive' the document is already parsed, so the key must work without contentLoaded() being
// called.
TEST(InspectorHotKeySetup, InstalledAtOnceWhenTheDocumentIsInteractive) {
  JsPage page;
  page.Eval("document.readyState = 'interactive'");
  ASSERT_EQ(page.Load(bridge::bridge_init_scripts(kTestKey, "main", "main",
                                                  bridge::InspectorHotKey::kControlShiftI)),
            "");
  page.Eval("fire(document, 'keydown', {code: 'KeyI', ctrlKey: true, shiftKey: true})");
  EXPECT_EQ(page.Eval("invoked()"), R"(["plugin:webview|internal_toggle_devtools {}"])");
}

}  // namespace
}  // namespace cuspira::pagejs_test
