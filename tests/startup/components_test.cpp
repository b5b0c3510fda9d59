// The program's three components as start-up assembles them: the deep-link component's
// scheme list, what it accepts from a delivery and the order of emitting and recording;
// the way a delivery reaches the main window through the native listener; what the
// outside-link component's "open" would ever hand to the launcher; and how the update
// component's settings decide whether start-up goes on. No display is needed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "src/deep_link.h"
#include "src/lib/components/deep_link_component.h"
#include "src/lib/components/outside_link_component.h"
#include "src/lib/components/updater_component.h"
#include "src/lib/deep_link_return.h"
#include "src/lib/startup.h"
#include "update/updater.h"

namespace cuspira {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

// ---- The deep-link component's scheme list -----------------------------------------

// The component takes its schemes, typed, from the configuration (AppConfig::
// deep_link_schemes; the check of the list is table-tested with the configuration).
TEST(DeepLinkComponent, SetupTakesTheConfiguredSchemes) {
  auto config = config::build_config();
  ASSERT_TRUE(config) << config.error();
  casement::AppBuilder builder;
  builder.register_component("deep-link", std::make_unique<components::DeepLinkComponent>());
  // The configuration is moved into the application here, so the expectation below reads the
  // schemes back from the application and not from `config`.
  auto app = std::move(builder).build(std::move(*config));
  ASSERT_TRUE(app) << app.error();
  // Gives null when no component has this name or it is of another type; the assertion then ends
  // the test before the pointer is used.
  auto* component = dynamic_cast<components::DeepLinkComponent*>((*app)->component("deep-link"));
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(component->schemes(), (*app)->config().deep_link_schemes());
  // The comparison above would also hold for two empty lists, so the expected name is spelled out
  // as well.
  EXPECT_EQ(component->schemes(), Strings{"cuspira"});
}

// ---- What one delivery keeps ---------------------------------------------------------

struct AcceptRow {
  const char* name;
  Strings delivered;
  Strings kept;  // serialised
};

// GoogleTest finds this function by argument type and prints the row's name in a failure, instead
// of the bytes of the struct.
void PrintTo(const AcceptRow& row, std::ostream* os) { *os << row.name; }

// Calls the filter directly with a fixed scheme list, so these rows depend neither on the
// configuration nor on a component's state.
class DeepLinkDelivery : public testing::TestWithParam<AcceptRow> {};

TEST_P(DeepLinkDelivery, KeepsOnlyParsedUrlsOfTheProgramsScheme) {
  Strings kept;
  for (const auto& u : components::accepted_deep_links(GetParam().delivered, {"cuspira"})) {
    // href() is a view into the URL's own text; emplace_back copies it into a string that outlives
    // the loop.
    kept.emplace_back(u.href());
  }
  EXPECT_EQ(kept, GetParam().kept);
}

// The rows fix three rules. The scheme is compared as a whole name, so "cuspirax" does not pass
// for "cuspira". A refused or unparseable entry is skipped without dropping its neighbours, and
// the accepted ones keep their order. Serialising lowers the scheme but leaves the host "Auth" as
// it is, because the scheme is not a special one. The function at the end turns each row's name
// into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Table, DeepLinkDelivery,
    testing::Values(
        AcceptRow{"sign_in_return",
                  {"cuspira://auth/callback?code=1"},
                  {"cuspira://auth/callback?code=1"}},
        AcceptRow{"scheme_in_upper_case", {"CUSPIRA://Auth/x"}, {"cuspira://Auth/x"}},
        AcceptRow{"web_address_dropped", {"http://partner.localhost/"}, {}},
        AcceptRow{"file_uri_dropped", {"file:///tmp/notes.txt"}, {}},
        AcceptRow{"plain_path_dropped", {"/tmp/notes.txt"}, {}},
        AcceptRow{"scheme_as_prefix_of_another_dropped", {"cuspirax://auth"}, {}},
        AcceptRow{"unparseable_dropped", {"cuspira://a b/", "cuspira://ok"}, {"cuspira://ok"}},
        AcceptRow{"order_kept_others_skipped",
                  {"cuspira://first", "https://evil.example/", "cuspira:second"},
                  {"cuspira://first", "cuspira:second"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeepLinkComponent, EmitsBeforeRecordingAndEachDeliveryReplacesTheList) {
  components::DeepLinkComponent component;
  component.configure({"cuspira"});
  std::vector<json> emitted;
  // One snapshot of current() for each emission, taken inside the callback. The outer list counts
  // emissions; an empty optional means that nothing had been recorded yet.
  std::vector<std::optional<std::vector<url::Url>>> current_while_emitting;
  auto emit = [&](std::string_view event, const json& payload) {
    EXPECT_EQ(event, "deep-link://new-url");
    emitted.push_back(payload);
    current_while_emitting.push_back(component.current());
  };

  // Two deliveries are needed. During the first emission nothing is recorded, and during the
  // second the component must still report the two addresses of the first. Recording before
  // emitting would show a list in the first snapshot and a single address in the second.
  component.deliver({"cuspira://a", "cuspira://b"}, emit);
  component.deliver({"cuspira://c"}, emit);

  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0], json::array({"cuspira://a", "cuspira://b"}));
  EXPECT_EQ(emitted[1], json::array({"cuspira://c"}));
  EXPECT_FALSE(current_while_emitting[0].has_value());  // recorded only after emitting
  ASSERT_TRUE(current_while_emitting[1].has_value());
  EXPECT_EQ(current_while_emitting[1]->size(), 2u);
  auto current = component.current();
  ASSERT_TRUE(current);
  // One address and not three: the second delivery replaces the first list and is not added to it.
  ASSERT_EQ(current->size(), 1u);
  EXPECT_EQ(current->front().href(), "cuspira://c");
}

TEST(DeepLinkComponent, DeliveryWithNothingAcceptedNeitherEmitsNorForgets) {
  components::DeepLinkComponent component;
  component.configure({"cuspira"});
  int emissions = 0;
  auto emit = [&](std::string_view, const json&) { ++emissions; };
  component.deliver({"cuspira://kept"}, emit);
  // Neither entry is accepted, so this must behave like the empty delivery after it: no emission,
  // and the address recorded before stays current.
  component.deliver({"http://partner.localhost/", "/home/user/file.txt"}, emit);
  component.deliver({}, emit);
  // The single emission comes from the first delivery.
  EXPECT_EQ(emissions, 1);
  ASSERT_TRUE(component.current());
  EXPECT_EQ(component.current()->front().href(), "cuspira://kept");
}

// ---- From a delivery to the main window ----------------------------------------------

class RecordingWindow final : public WebWindow {
 public:
  // The script is stored before the outcome is chosen, so a test can see what was attempted even
  // when the evaluation is made to fail.
  Status evaluate_script(std::string_view script) override {
    scripts.emplace_back(script);
    return fail_evaluation ? Status(Error{"no page"}) : ok_status();
  }
  Status request_focus() override {
    ++focus_requests;
    return ok_status();
  }
  bool fail_evaluation = false;
  Strings scripts;
  int focus_requests = 0;
};

class OneWindow final : public WindowFinder {
 public:
  // Answers to the label "main" alone. A listener that asked for another window would get null,
  // and the rows that expect a navigation would fail. The pointer refers to a member, so it holds
  // only as long as this finder.
  WebWindow* find_web_window(std::string_view label) override {
    return present && label == "main" ? &window : nullptr;
  }
  bool present = true;
  RecordingWindow window;
};

// One delivery, the state of the window when it arrives, and what the window must have been asked
// to do. Focus is counted apart from navigation because it is expected even when the script fails.
struct ReturnRow {
  const char* name;
  Strings delivered;
  bool window_present;
  bool evaluation_fails;
  std::optional<std::string> target_path;  // after the base URL; nothing: no navigation
  int focus_requests;
};

void PrintTo(const ReturnRow& row, std::ostream* os) { *os << row.name; }

class DeepLinkReturn : public testing::TestWithParam<ReturnRow> {};

// The component's payload, handed to the native listener as the bridge would.
TEST_P(DeepLinkReturn, ComponentPayloadDrivesTheMainWindow) {
  const auto& row = GetParam();
  components::DeepLinkComponent component;
  component.configure({"cuspira"});
  OneWindow windows;
  // Both switches must be set before deliver(), because the listener runs inside that call.
  windows.present = row.window_present;
  windows.window.fail_evaluation = row.evaluation_fails;
  component.deliver(row.delivered, [&](std::string_view, const json& payload) {
    // The listener takes the payload as JSON text, so the component's value is serialised first.
    // This joins the two halves without a bridge, and a change in the payload's shape on either
    // side shows up here.
    on_deep_link_event(payload.dump(), windows, "https://app.cuspira.com");
  });
  Strings expected;
  if (row.target_path) {
    expected.push_back(
        navigation_script("https://app.cuspira.com" + std::string(*row.target_path)));
  }
  // The whole list is compared, so a second navigation fails the row just as a missing one does.
  EXPECT_EQ(windows.window.scripts, expected);
  EXPECT_EQ(windows.window.focus_requests, row.focus_requests);
}

// Of several addresses the first accepted one is used. In the row led by an outside address, the
// component has already dropped that address before the listener picks the first. A missing window
// gives neither script nor focus, while a failing script still gives focus.
INSTANTIATE_TEST_SUITE_P(
    Table, DeepLinkReturn,
    testing::Values(
        ReturnRow{"sign_in_return",
                  {"cuspira://auth/callback?code=1"},
                  true,
                  false,
                  "/auth/callback?code=1",
                  1},
        ReturnRow{"first_of_two",
                  {"cuspira://auth/first", "cuspira://auth/second"},
                  true,
                  false,
                  "/auth/first",
                  1},
        ReturnRow{"first_accepted_when_an_outside_address_leads",
                  {"http://partner.localhost/", "cuspira://auth/cb?x"},
                  true,
                  false,
                  "/auth/cb?x",
                  1},
        ReturnRow{"focus_even_when_evaluation_fails", {"cuspira://a/b"}, true, true, "/a/b", 1},
        ReturnRow{"no_window_nothing_happens", {"cuspira://a/b"}, false, false, std::nullopt, 0},
        ReturnRow{"outside_address_alone_nothing_happens",
                  {"https://example.com/x"},
                  true,
                  false,
                  std::nullopt,
                  0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeepLinkReturn, PayloadThatIsNotAListOfUrlsIsIgnored) {
  OneWindow windows;
  // These payloads go to the listener directly, since the component would not produce them. The
  // empty text and the one with a trailing "x" are not valid JSON; the others are valid JSON of
  // the wrong shape: null, an object, a list holding a text that is no URL, and a list holding a
  // number.
  for (const char* payload :
       {"", "null", "[\"not a url\"]", "{\"url\":\"cuspira://a\"}", "[\"cuspira://a\"] x", "[1]"}) {
    on_deep_link_event(payload, windows, "https://app.cuspira.com");
  }
  EXPECT_TRUE(windows.window.scripts.empty());
  EXPECT_EQ(windows.window.focus_requests, 0);
}

// ---- The outside-link component's "open" ----------------------------------------------

struct OpenRow {
  const char* name;
  json args;
  std::optional<std::string> launched;  // nothing: refused
};

void PrintTo(const OpenRow& row, std::ostream* os) { *os << row.name; }

class OutsideLinkOpen : public testing::TestWithParam<OpenRow> {};

TEST_P(OutsideLinkOpen, OnlyWebMailAndPhoneAddressesReachTheLauncher) {
  auto target = components::open_target(GetParam().args);
  if (GetParam().launched) {
    // Asserted and not just expected, because the next line dereferences the result. The refused
    // branch does the same before it reads the error.
    ASSERT_TRUE(target) << target.error();
    EXPECT_EQ(*target, *GetParam().launched);
  } else {
    ASSERT_FALSE(target);
    // rfind with position 0 can match at the start only, so this checks that the message begins
    // with "open: ".
    EXPECT_EQ(target.error().rfind("open: ", 0), 0u) << target.error();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutsideLinkOpen,
    testing::Values(
        OpenRow{"web_page",
                {{"path", "https://partner.example/a?b#c"}},
                "https://partner.example/a?b#c"},
        OpenRow{"serialised_form_is_launched",
                {{"path", "HTTP://Partner.Example"}},
                "http://partner.example/"},
        OpenRow{"mail", {{"path", "mailto:a@b.example"}}, "mailto:a@b.example"},
        OpenRow{"phone", {{"path", "tel:+123"}, {"with", nullptr}}, "tel:+123"},
        OpenRow{"option_lookalike_is_still_refused", {{"path", "--help"}}, std::nullopt},
        OpenRow{"file_url", {{"path", "file:///etc/passwd"}}, std::nullopt},
        OpenRow{"custom_scheme", {{"path", "cuspira://auth"}}, std::nullopt},
        OpenRow{"javascript", {{"path", "javascript:alert(1)"}}, std::nullopt},
        OpenRow{
            "chosen_program", {{"path", "https://a.example/"}, {"with", "firefox"}}, std::nullopt},
        OpenRow{"path_missing", json::object(), std::nullopt},
        OpenRow{"path_not_a_text", {{"path", 5}}, std::nullopt},
        OpenRow{"arguments_not_an_object", json::array({"https://a.example/"}), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct CommandRow {
  const char* name;
  const char* command;
  json args;
};

void PrintTo(const CommandRow& row, std::ostream* os) { *os << row.name; }

class OutsideLinkCommands : public testing::TestWithParam<CommandRow> {};

// An application built from the built-in configuration without components; its loop
// needs a display and is not run.
Result<std::unique_ptr<casement::App>> app_with_builtin_config() {
  CUSPIRA_TRY(config, config::build_config());
  return casement::AppBuilder().build(std::move(config).value());
}

// Runs one command of a component's table as the bridge would for a granted call from
// the web app's window "main", and returns its answer.
bridge::InvokeReply call_command(const bridge::CommandTable& table, const std::string& command,
                                 json args) {
  // Stays empty until the responder is called, so a command that gives no answer can be told from
  // one that answers with an error.
  std::optional<bridge::InvokeReply> answer;
  bridge::Responder responder([&](bridge::InvokeReply reply) { answer = std::move(reply); },
                              nullptr);
  // The fields are filled by position, so their order must follow the struct. The command name
  // appears twice: alone, and in the request's full form, such as "plugin:shell|open".
  bridge::Call call{"shell",
                    command,
                    bridge::InvokeRequest{"plugin:shell|" + command,
                                          1,
                                          2,
                                          *url::parse("http://app.cuspira.localhost/"),
                                          std::move(args),
                                          {},
                                          "",
                                          ""},
                    {"main", "main"},
                    {},
                    responder,
                    {config::RequestOrigin::Kind::kLocal, ""},
                    {}};
  table.run(command, std::move(call), nullptr);
  // The command has to answer before run() returns; an answer that had not come by then is
  // reported as the error "no answer".
  return answer ? *answer : bridge::InvokeReply::error("no answer");
}

// Whatever a granted page might send, nothing but "open" with a checked address starts
// a program.
TEST_P(OutsideLinkCommands, RefusedCallsStartNothing) {
  auto app = app_with_builtin_config();
  ASSERT_TRUE(app) << app.error();
  int started = 0;
  // The launcher counts the attempt and then fails, so no program runs in this test even if a
  // refused call were to get this far.
  components::OutsideLinkComponent component([&](std::string_view) -> Result<int> {
    ++started;
    return Error{"not in tests"};
  });
  auto reply = call_command(component.commands(**app), GetParam().command, GetParam().args);
  EXPECT_TRUE(reply.is_error()) << reply.json_text();
  // The error reply alone proves little, because the launcher above also answers with an error.
  // The count shows that the call was refused before the launcher was reached.
  EXPECT_EQ(started, 0);
}

// The first four rows ask for commands that would run or steer a program. The last two use "open"
// itself, once with a chosen program and once with a file address, so they test the check of the
// arguments.
INSTANTIATE_TEST_SUITE_P(
    Table, OutsideLinkCommands,
    testing::Values(CommandRow{"execute", "execute", {{"program", "sh"}, {"args", {"-c", "id"}}}},
                    CommandRow{"spawn", "spawn", {{"program", "sh"}}},
                    CommandRow{"stdin_write", "stdin_write", {{"pid", 1}, {"buffer", "x"}}},
                    CommandRow{"kill", "kill", {{"pid", 1}}},
                    CommandRow{"open_with_a_program",
                               "open",
                               {{"path", "https://a.example/"}, {"with", "/bin/sh"}}},
                    CommandRow{"open_a_file", "open", {{"path", "file:///bin/sh"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A granted "open" of a checked address starts the launcher once with that address and
// answers null; a start that fails answers its error rather than success.
TEST(OutsideLinkCommand, OpenStartsTheLauncherOnceAndSaysWhenItCouldNot) {
  auto app = app_with_builtin_config();
  ASSERT_TRUE(app) << app.error();
  std::vector<std::string> started;
  bool fail = false;
  components::OutsideLinkComponent component([&](std::string_view url) -> Result<int> {
    // Noted before the failure is decided, so the list at the end also holds the attempt that
    // failed.
    started.emplace_back(url);
    if (fail) return Error{"no launcher here"};
    const pid_t child = fork();  // a child that ends at once, for the component to watch
    // _exit ends the child without running the exit handlers or flushing the output buffers it
    // inherited from the test process.
    if (child == 0) _exit(0);
    return static_cast<int>(child);
  });
  const auto table = component.commands(**app);
  auto reply = call_command(table, "open", {{"path", "https://partner.example/a"}});
  EXPECT_EQ(reply.json_text(), "null");
  // The launcher holds `fail` by reference, so this changes the component already built, and the
  // same command table serves both calls.
  fail = true;
  reply = call_command(table, "open", {{"path", "mailto:a@b.example"}});
  EXPECT_TRUE(reply.is_error());
  // The error is sent as a JSON text, so the quotation marks belong to the expected value.
  EXPECT_EQ(reply.json_text(), R"("no launcher here")");
  EXPECT_EQ(started, (std::vector<std::string>{"https://partner.example/a", "mailto:a@b.example"}));
}

// ---- The update component's settings at start-up --------------------------------------

// The update component, set up with other settings than the built-in ones.
// A component set up with the given settings in place of its configuration entry.
template <typename Inner>
class WithSettings final : public casement::Component {
 public:
  explicit WithSettings(json settings) : settings_(std::move(settings)) {}
  // The entry passed in by the application is ignored, and the inner component gets a pointer to
  // the stored settings instead. It can tell no difference, so its own setup code is what the
  // tests run.
  Status setup(casement::App& app, const json*) override { return inner_.setup(app, &settings_); }

 private:
  // Declared before inner_, and so destroyed after it: the settings given to the inner component
  // by pointer outlive it.
  json settings_;
  Inner inner_;
};
using UpdaterWithSettings = WithSettings<components::UpdaterComponent>;

// Builds the application as the program does; its loop needs a display and is not run.
startup::RunOutcome build_only(casement::AppBuilder builder, config::AppConfig config, int,
                               char**) {
  auto app = std::move(builder).build(std::move(config));
  // A failed build is returned as an outcome with its message, which start() turns into the exit
  // status and the line that the tests compare.
  if (!app) return startup::RunOutcome{startup::RunOutcome::Kind::kBuildFailed, 0, app.error()};
  // A default outcome stands for a run that ended well; the rows without an error part expect
  // status 0 from it.
  return startup::RunOutcome{};
}

struct UpdaterRow {
  const char* name;
  std::optional<json> settings;  // nothing: the built-in settings
  const char* error_part;        // "" when start-up goes on
};

void PrintTo(const UpdaterRow& row, std::ostream* os) { *os << row.name; }

class UpdaterStartup : public testing::TestWithParam<UpdaterRow> {};

TEST_P(UpdaterStartup, BadSettingsStopStartupNamingTheEntry) {
  const auto& row = GetParam();
  // Starts from the program's own seams and replaces just those a test must control, so the
  // remaining steps of start() are the real ones.
  startup::Seams seams = startup::default_seams();
  seams.make_invoke_key = [] { return Result<std::string>(std::string("k")); };
  // Without settings the default registration stays in place, so the "built_in" row checks the
  // components and the configuration as the program uses them.
  if (row.settings) {
    // Replaces the whole registration, so the other two components have to be named here as well.
    // The row is held by reference, which is enough because start() is called within this test.
    seams.register_components = [&](casement::AppBuilder& builder) {
      builder.register_component("shell", std::make_unique<components::OutsideLinkComponent>());
      builder.register_component("deep-link", std::make_unique<components::DeepLinkComponent>());
      builder.register_component("updater", std::make_unique<UpdaterWithSettings>(*row.settings));
    };
  }
  seams.run_app = build_only;
  // argv takes pointers to writable characters, so the name is an array and not a literal; the
  // list ends with a null pointer, as it does for main().
  char arg0[] = "cuspira-desktop";
  char* argv[] = {arg0, nullptr};
  startup::Exit exit = startup::start(seams, 1, argv);
  if (std::string_view(row.error_part).empty()) {
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.message, "");
    return;
  }
  EXPECT_EQ(exit.status, 1);
  const std::string head = "error while running the application: component \"updater\": ";
  // The message must begin with the component's name, then mention the configuration entry, and
  // then the row's own part. The last two may stand anywhere in the text.
  EXPECT_EQ(exit.message.rfind(head, 0), 0u) << exit.message;
  EXPECT_NE(exit.message.find("\"updater\" entry"), std::string::npos) << exit.message;
  EXPECT_NE(exit.message.find(row.error_part), std::string::npos) << exit.message;
}

// A feed over plain http with an empty key. The rows below add one flag at a time, so the flag
// alone decides between start-up and refusal.
const json kHttpFeed = {{"endpoints", {"http://updates.example/latest.json"}}, {"pubkey", ""}};

// Takes `base` by value, so the shared feed stays unchanged from row to row. A key that is in both
// objects gets its value from `extra`.
json with(json base, const json& extra) {
  base.update(extra);
  return base;
}

// An empty "pubkey" is accepted but a missing one is not. A flag may be written in camel case or
// with dashes, but giving both spellings of the same flag is refused, even when their values
// agree. A value of the wrong type is reported by its key, while unknown keys do not stop
// start-up.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdaterStartup,
    testing::Values(
        UpdaterRow{"built_in", std::nullopt, ""},
        UpdaterRow{"plain_http_feed", kHttpFeed,
                   "The configured updater endpoint must use a secure protocol like `https`."},
        UpdaterRow{"plain_http_feed_allowed_by_flag",
                   with(kHttpFeed, {{"dangerousInsecureTransportProtocol", true}}), ""},
        UpdaterRow{"plain_http_feed_allowed_by_alternative_flag",
                   with(kHttpFeed, {{"dangerous-insecure-transport-protocol", true}}), ""},
        UpdaterRow{"flag_false_still_refuses",
                   with(kHttpFeed, {{"dangerousInsecureTransportProtocol", false}}),
                   "must use a secure protocol"},
        UpdaterRow{"key_missing", json{{"endpoints", {"https://u.example/latest.json"}}}, "pubkey"},
        UpdaterRow{"empty_key_no_feed", json{{"pubkey", ""}}, ""},
        UpdaterRow{"key_and_alternative_key",
                   json{{"pubkey", ""},
                        {"dangerousAcceptInvalidCerts", false},
                        {"dangerous-accept-invalid-certs", false}},
                   "dangerous-accept-invalid-certs"},
        UpdaterRow{"key_of_wrong_type", json{{"pubkey", 5}}, "pubkey"},
        UpdaterRow{"endpoints_of_wrong_type", json{{"pubkey", ""}, {"endpoints", "x"}},
                   "endpoints"},
        UpdaterRow{"flag_of_wrong_type",
                   json{{"pubkey", ""}, {"dangerousInsecureTransportProtocol", "yes"}},
                   "dangerousInsecureTransportProtocol"},
        UpdaterRow{"not_an_object", json::array(), "object"},
        UpdaterRow{"unknown_keys_ignored",
                   json{{"pubkey", ""}, {"channel", "beta"}, {"interval", 5}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole line start-up prints for a bad deep-link scheme list in the configuration, as
// docs/deep-links.md quotes it.
TEST(DeepLinkStartup, BadSchemeListStopsStartupNamingTheEntry) {
  startup::Seams seams = startup::default_seams();
  seams.make_invoke_key = [] { return Result<std::string>(std::string("k")); };
  seams.build_config = []() -> Result<config::AppConfig> {
    // The first name is valid and the second is not, so the message has to name the entry at fault
    // and not the list as a whole.
    const std::array<std::string_view, 2> names = {"cuspira", "cuspira:"};
    CUSPIRA_TRY(schemes, config::check_deep_link_schemes(names));
    (void)schemes;
    // Reached only if the check accepts the list; start-up would then go on, and the status
    // expected below would not match.
    return config::build_config();
  };
  seams.run_app = build_only;
  char arg0[] = "cuspira-desktop";
  char* argv[] = {arg0, nullptr};
  startup::Exit exit = startup::start(seams, 1, argv);
  // A configuration that cannot be created ends with status 101, unlike the 1 that a component's
  // failed setup gives in the updater tests.
  EXPECT_EQ(exit.status, 101);
  EXPECT_EQ(exit.message,
            "failed to create the generated configuration: deep-link schemes: \"cuspira:\" is "
            "not a URL scheme name");
}

}  // namespace
}  // namespace cuspira
