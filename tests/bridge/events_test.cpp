/*
 * Checks four things: which event names are accepted, which listeners a target reaches, how
 * targets read from and write to JSON, and how the event commands register listeners and deliver
 * to them. The first three run from tables of rows; the last goes through a fixture whose listen
 * helper is built on its invoke helper, so listeners are registered by command, as a page would do
 * it. The sink shared by the fixture records registration scripts as well as deliveries, so
 * several tests note the script count before emitting and look at what came after. A delivery
 * script ends in the list of listener ids, which ties it back to the ids that listen returned.
 */
#include "bridge/events.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace cuspira::bridge {
namespace {

using Kind = EventTarget::Kind;

// ---- Event names -------------------------------------------------------------------

struct NameRow {
  // Becomes the test's suffix through the name generator of the suite, so it must be unique in its
  // table and hold only letters, digits and underscores, as GoogleTest requires.
  const char* name;
  std::string event;
  bool valid;
};

class EventNameTest : public testing::TestWithParam<NameRow> {};

TEST_P(EventNameTest, Validates) {
  const auto& row = GetParam();
  EXPECT_EQ(is_valid_event_name(row.event), row.valid) << row.event;
  fakes::RecordingSink sink;
  Events events(sink);
  // Nobody listens here, so the result depends on the name alone: a valid name without listeners
  // still succeeds.
  auto emitted = events.emit(row.event, nullptr);
  EXPECT_EQ(emitted.ok(), row.valid);
  if (!row.valid) {
    EXPECT_EQ(emitted.error(),
              "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  }
}

// AllAllowedKinds packs both letter cases, a digit and the four permitted marks into one name. The
// quote, backslash and newline rows matter because a delivery script writes the name between
// single quotes, where such characters would end or break the literal. The last letter of
// NonAsciiLetter is two UTF-8 bytes, so the rule covers ASCII letters and not what a locale calls
// a letter.
INSTANTIATE_TEST_SUITE_P(Names, EventNameTest,
                         testing::Values(NameRow{"DeepLink", "deep-link://new-url", true},
                                         NameRow{"AllAllowedKinds", "Ab9-/:_", true},
                                         NameRow{"Space", "new url", false},
                                         NameRow{"Dot", "window.resized", false},
                                         NameRow{"Quote", "a'b", false},
                                         NameRow{"Backslash", "a\\b", false},
                                         NameRow{"NonAsciiLetter", "caf\xC3\xA9", false},
                                         NameRow{"Newline", "a\nb", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Targets -----------------------------------------------------------------------

struct MatchRow {
  const char* name;
  // The target given by the emitter; target_matches takes it first and the listener's target
  // second.
  EventTarget emitted;
  EventTarget listener;
  bool matches;
};

class TargetMatchTest : public testing::TestWithParam<MatchRow> {};

TEST_P(TargetMatchTest, Matches) {
  const auto& row = GetParam();
  EXPECT_EQ(target_matches(row.emitted, row.listener), row.matches);
}

// The rows fix these rules: kAny on either side matches, and labels must be equal where both sides
// carry one. A window and a web view do not match even under the same label, while a web view
// window hears both and is heard by a window listener. kAnyLabel matches labelled kinds by label
// alone, so it does not reach kApp, which has none.
INSTANTIATE_TEST_SUITE_P(
    Targets, TargetMatchTest,
    testing::Values(
        MatchRow{"AnyReachesWindow", {Kind::kAny, ""}, {Kind::kWindow, "main"}, true},
        MatchRow{"AnyListenerHearsApp", {Kind::kApp, ""}, {Kind::kAny, ""}, true},
        MatchRow{"AppToApp", {Kind::kApp, ""}, {Kind::kApp, ""}, true},
        MatchRow{"AppNotToWindow", {Kind::kApp, ""}, {Kind::kWindow, "main"}, false},
        MatchRow{"WindowToWindow", {Kind::kWindow, "main"}, {Kind::kWindow, "main"}, true},
        MatchRow{"WindowOtherLabel", {Kind::kWindow, "main"}, {Kind::kWindow, "other"}, false},
        MatchRow{"WindowNotToWebview", {Kind::kWindow, "main"}, {Kind::kWebview, "main"}, false},
        MatchRow{
            "WindowToWebviewWindow", {Kind::kWindow, "main"}, {Kind::kWebviewWindow, "main"}, true},
        MatchRow{"WebviewToWebviewWindow",
                 {Kind::kWebview, "main"},
                 {Kind::kWebviewWindow, "main"},
                 true},
        MatchRow{
            "WebviewWindowToWindow", {Kind::kWebviewWindow, "main"}, {Kind::kWindow, "main"}, true},
        MatchRow{"AnyLabelToWebview", {Kind::kAnyLabel, "main"}, {Kind::kWebview, "main"}, true},
        MatchRow{"AnyLabelOtherLabel", {Kind::kAnyLabel, "x"}, {Kind::kWebview, "main"}, false},
        MatchRow{"AnyLabelNotToApp", {Kind::kAnyLabel, "main"}, {Kind::kApp, ""}, false},
        MatchRow{"AnyLabelListenerHearsWindow",
                 {Kind::kWindow, "main"},
                 {Kind::kAnyLabel, "main"},
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

struct TargetJsonRow {
  const char* name;
  std::string json;
  std::string error;  // empty: parses and round-trips
};

class TargetJsonTest : public testing::TestWithParam<TargetJsonRow> {};

TEST_P(TargetJsonTest, Parses) {
  const auto& row = GetParam();
  // The row's text must itself be valid JSON, since this parse throws otherwise; the errors under
  // test are about the shape of the value.
  auto target = EventTarget::from_json(nlohmann::json::parse(row.json));
  if (row.error.empty()) {
    ASSERT_TRUE(target.ok()) << target.error();
    // Comparing parsed values instead of text leaves member order and spacing out of it. For Any
    // and App it also shows that no label member is written.
    EXPECT_EQ(target->to_json(), nlohmann::json::parse(row.json));
  } else {
    ASSERT_FALSE(target.ok());
    EXPECT_EQ(target.error(), row.error);
  }
}

// UnknownKind carries a label, so the kind is the one thing wrong with it. NotObject is a valid
// JSON string holding a known kind, and is still refused.
INSTANTIATE_TEST_SUITE_P(
    Json, TargetJsonTest,
    testing::Values(TargetJsonRow{"Any", R"({"kind":"Any"})", ""},
                    TargetJsonRow{"App", R"({"kind":"App"})", ""},
                    TargetJsonRow{"Window", R"({"kind":"Window","label":"main"})", ""},
                    TargetJsonRow{"WebviewWindow", R"({"kind":"WebviewWindow","label":"main"})",
                                  ""},
                    TargetJsonRow{"LabelMissing", R"({"kind":"AnyLabel"})",
                                  "an event target of kind AnyLabel needs a label"},
                    TargetJsonRow{"UnknownKind", R"({"kind":"Tab","label":"x"})",
                                  "unknown event target kind Tab"},
                    TargetJsonRow{"NotObject", R"("Any")", "an event target must be an object"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Listening and delivery through the event group ---------------------------------

class EventsTest : public testing::Test {
 protected:
  // Invokes one command of the event group from web view `webview`.
  InvokeReply invoke(std::string command, nlohmann::json args, std::string webview = "main") {
    std::vector<InvokeReply> replies;
    // Replies land in a local vector by reference, so this helper suits commands that answer
    // before run returns; the count check below depends on it.
    Responder responder([&](InvokeReply r) { replies.push_back(std::move(r)); }, nullptr);
    // Copied first because command is moved into the Call below: the order in which arguments are
    // evaluated is not fixed, so passing command twice could hand over an emptied string.
    const std::string name = command;
    events_.commands().run(
        name,
        Call{"event",
             std::move(command),
             InvokeRequest{
                 "plugin:event|x", 1, 2, *url::parse("https://a.b/"), std::move(args), {}, "k", ""},
             {webview, webview},
             {},
             responder,
             {config::RequestOrigin::Kind::kLocal, ""},
             {DocumentRef{webview, 0}, true}},
        nullptr);
    // This has to be EXPECT, since ASSERT returns without a value and would not compile in a
    // function returning a reply. The fallback on the next line then keeps a missing reply from
    // indexing an empty vector.
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? InvokeReply::error("no reply") : replies[0];
  }

  // Registers a listener and returns the id the bridge gave it, read from the reply text as a JSON
  // number. The handler is the caller's own number and is separate from that id.
  std::uint32_t listen(std::string event, nlohmann::json target, std::uint32_t handler,
                       std::string webview = "main") {
    auto reply =
        invoke("listen", {{"event", event}, {"target", target}, {"handler", handler}}, webview);
    // A failed registration is reported here with its text; the conversion below would then throw,
    // because an error string is not a number.
    EXPECT_FALSE(reply.is_error()) << reply.json_text();
    return nlohmann::json::parse(reply.json_text()).get<std::uint32_t>();
  }

  // Must stay declared before events_, which is constructed with it: members are built in this
  // order and destroyed in reverse, so the sink outlives its user.
  fakes::RecordingSink sink_;
  Events events_{sink_};
};

TEST_F(EventsTest, ListenRegistersInThePageAndEmitDeliversToIt) {
  // A braced list whose elements are pairs starting with a string becomes a JSON object, hence the
  // double braces around a single member.
  const auto id = listen("deep-link://new-url", {{"kind", "Any"}}, 99);
  auto scripts = sink_.scripts_for("main");
  ASSERT_EQ(scripts.size(), 1u);
  const std::string& script = scripts[0];
  // An object made this way has no prototype, so looking up a name such as `constructor` finds
  // nothing inherited.
  EXPECT_NE(script.find("Object.create(null)"), std::string::npos);
  EXPECT_NE(script.find(R"(window["__internal_unstable_listeners_object_id__"])"),
            std::string::npos);
  EXPECT_NE(script.find(R"({ target: {"kind":"Any"}, handlerId: 99 })"), std::string::npos);
  // Without this flag JavaScript would refuse to delete or redefine the property later.
  EXPECT_NE(script.find("configurable: true"), std::string::npos);
  EXPECT_NE(script.find(std::to_string(id)), std::string::npos);

  // One string in braces makes a one-element array, not a plain string, which is why the expected
  // payload stands in brackets.
  ASSERT_TRUE(events_.emit("deep-link://new-url", {"cuspira://auth/x"}).ok());
  scripts = sink_.scripts_for("main");
  ASSERT_EQ(scripts.size(), 2u);
  // The script is compared whole. Its `fn &&` makes the delivery do nothing in a page that has not
  // defined the listener function.
  EXPECT_EQ(scripts[1],
            "(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
            "fn && fn({event: 'deep-link://new-url', payload: [\"cuspira://auth/x\"]}, [" +
                std::to_string(id) + "]) })()");
}

TEST_F(EventsTest, EmitGroupsIdsPerWebviewAndSkipsOtherEvents) {
  const auto a = listen("e", {{"kind", "Any"}}, 1, "main");
  // This listener names a window, yet it hears the event too, because a plain emit matches any
  // target.
  const auto b = listen("e", {{"kind", "Window"}, {"label", "main"}}, 2, "main");
  const auto c = listen("e", {{"kind", "Any"}}, 3, "second");
  listen("other", {{"kind", "Any"}}, 4, "main");
  // The four registrations have already evaluated scripts of their own, so deliveries are counted
  // from here.
  const auto before = sink_.scripts().size();
  ASSERT_TRUE(events_.emit("e", 5).ok());
  const auto scripts = sink_.scripts();
  ASSERT_EQ(scripts.size(), before + 2);
  // Builds the expected end of a delivery script: ids 7 and 8 give `[7,8]) })()`. Matching the end
  // of the script shows that the listener of the other event is not in the list.
  const auto ids = [](auto... v) { return nlohmann::json({v...}).dump() + ") })()"; };
  EXPECT_EQ(scripts[before].first, "main");
  EXPECT_TRUE(scripts[before].second.ends_with(ids(a, b)));
  EXPECT_EQ(scripts[before + 1].first, "second");
  EXPECT_TRUE(scripts[before + 1].second.ends_with(ids(c)));
}

// Both listeners sit in the same web view, so the script count alone could not tell them apart;
// the id list at the end of the script shows that the App listener was picked.
TEST_F(EventsTest, EmitToReachesOnlyMatchingTargets) {
  listen("e", {{"kind", "Webview"}, {"label", "main"}}, 1);
  const auto app = listen("e", {{"kind", "App"}}, 2);
  const auto before = sink_.scripts().size();
  auto reply = invoke("emit_to", {{"target", {{"kind", "App"}}}, {"event", "e"}, {"payload", 1}});
  EXPECT_EQ(reply.json_text(), "null");
  const auto scripts = sink_.scripts();
  ASSERT_EQ(scripts.size(), before + 1);
  EXPECT_TRUE(scripts.back().second.ends_with("[" + std::to_string(app) + "]) })()"));
}

// Covers two ways for a listener to go: by its id through the command, and with its whole web view
// through forget_webview. An emit must then evaluate nothing at all.
TEST_F(EventsTest, UnlistenAndForgottenWebviewsGetNothing) {
  const auto id = listen("e", {{"kind", "Any"}}, 1, "main");
  listen("e", {{"kind", "Any"}}, 2, "gone");
  EXPECT_EQ(invoke("unlisten", {{"event", "e"}, {"eventId", id}}).json_text(), "null");
  events_.forget_webview("gone");
  EXPECT_EQ(events_.listener_count("main"), 0u);
  const auto before = sink_.scripts().size();
  ASSERT_TRUE(events_.emit("e", nullptr).ok());
  EXPECT_EQ(sink_.scripts().size(), before);
}

TEST_F(EventsTest, NativeSubscribersGetThePayloadAfterPages) {
  std::vector<std::string> received;
  auto sub = events_.subscribe("deep-link://new-url", [&](const std::string& payload) {
    received.push_back(payload);
    // Two scripts means one from the registration below and one from the delivery. The count is
    // still one if subscribers are called before the pages.
    EXPECT_EQ(sink_.scripts().size(), 2u);  // the page delivery came first
  });
  ASSERT_TRUE(sub.ok());
  listen("deep-link://new-url", {{"kind", "Any"}}, 1);
  // The subscriber gave no target and still hears an event meant for one window. It receives the
  // payload as compact JSON text.
  ASSERT_TRUE(
      events_
          .emit_to({Kind::kWindow, "main"}, "deep-link://new-url", {"cuspira://a", "cuspira://b"})
          .ok());
  // The callback holds references to locals of this test, while events_ belongs to the fixture and
  // lives longer. The emit that follows shows that the subscription has really ended, since
  // received would otherwise gain a second entry.
  events_.unsubscribe(*sub);
  ASSERT_TRUE(events_.emit("deep-link://new-url", nullptr).ok());
  EXPECT_EQ(received, std::vector<std::string>{R"(["cuspira://a","cuspira://b"])"});
}

TEST_F(EventsTest, EveryListedCommandIsServed) {
  for (std::string_view command : kEventCommands) {
    // An empty object lacks the arguments that some commands need, so errors are fine here as long
    // as the reply is not the one for an unknown command. This ties the published list to the
    // commands that can be run.
    auto reply = invoke(std::string(command), nlohmann::json::object());
    EXPECT_NE(reply.json_text(),
              nlohmann::json("Command " + std::string(command) + " not found").dump());
  }
}

struct CommandErrorRow {
  const char* name;
  std::string command;
  std::string args;
  std::string error;
};

// Takes WithParamInterface because EventsTest already derives from testing::Test; TestWithParam
// would bring in a second Test base.
class EventCommandErrorTest : public EventsTest,
                              public testing::WithParamInterface<CommandErrorRow> {};

TEST_P(EventCommandErrorTest, Refuses) {
  const auto& row = GetParam();
  auto reply = invoke(row.command, nlohmann::json::parse(row.args));
  ASSERT_TRUE(reply.is_error());
  EXPECT_EQ(reply.json_text(), nlohmann::json(row.error).dump());
  // A refused command must leave the page untouched, so not even a registration script may have
  // been evaluated.
  EXPECT_TRUE(sink_.scripts().empty());
}

const std::string kNameError =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// EmitBadName and EmitToBadName give no payload and are still answered about the name, so a
// missing payload is not reported in its place. ListenNoHandler and ListenBadTarget have a valid
// name, which lets the check reach the argument at fault.
INSTANTIATE_TEST_SUITE_P(
    Errors, EventCommandErrorTest,
    testing::Values(
        CommandErrorRow{"ListenBadName", "listen",
                        R"({"event":"a b","target":{"kind":"Any"},"handler":1})", kNameError},
        CommandErrorRow{"EmitBadName", "emit", R"({"event":"a.b"})", kNameError},
        CommandErrorRow{"EmitToBadName", "emit_to", R"({"event":"a.b","target":{"kind":"Any"}})",
                        kNameError},
        CommandErrorRow{"UnlistenBadName", "unlisten", R"({"event":"a b","eventId":1})",
                        kNameError},
        CommandErrorRow{"ListenNoHandler", "listen", R"({"event":"a","target":{"kind":"Any"}})",
                        "invalid args `handler`: expected an unsigned 32-bit integer"},
        CommandErrorRow{"ListenBadTarget", "listen",
                        R"({"event":"a","target":{"kind":"Tab"},"handler":1})",
                        "invalid args `target`: unknown event target kind Tab"},
        CommandErrorRow{"EmitNoEvent", "emit", R"({})", "invalid args `event`: expected a string"},
        CommandErrorRow{"ArgsNotObject", "emit", R"([1,2])",
                        "invalid args for command emit: expected an object"},
        CommandErrorRow{"UnknownCommand", "shout", R"({})", "Command shout not found"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cuspira::bridge
