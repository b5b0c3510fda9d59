/*
 * Sends hand-built requests through Router::handle() and checks who is answered and with what
 * text. A request's key is judged first: with neither known key it is dropped and logged, with the
 * app key its origin counts, and with the foreign key it is treated as foreign whatever origin it
 * claims. Plugin commands then have to pass the permission table before their group and command
 * are looked up. Most tests share the RouterTest fixture, whose run() sends one request, drains
 * the main-thread queue and returns the replies. Further tests cover commands that throw, answer
 * late or run on a worker, the splitting of command keys, and the limit on log lines.
 */
#include "bridge/router.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "common/names.h"
#include "fakes.h"

namespace cuspira::bridge {
namespace {

// Two WrongKeyTest rows depend on this value: Prefix takes its first 19 characters and CaseChanged
// repeats it with a small first letter. Change them together, or they stop being near misses.
constexpr std::string_view kKey = "Kx7/ab.cd:ef+gh^ij!k";         // 20 characters
constexpr std::string_view kForeignKey = "Fq2(no)pq[rs]tu{vw}x";  // the other documents' key
constexpr std::string_view kApp = "https://app.cuspira.com/";

// The parse result is dereferenced unchecked, so the origin must be a valid URL. The body is an
// empty object; a test that needs something else changes the returned request before sending it.
InvokeRequest request(std::string command, std::string_view origin = kApp,
                      std::string key = std::string(kKey)) {
  return InvokeRequest{std::move(command), 1, 2, *url::parse(origin), nlohmann::json::object(), {},
                       std::move(key),     ""};
}

// A router over the program's table with one "window" group that answers the command
// name and the caller's labels.
class RouterTest : public testing::Test {
 protected:
  RouterTest()
      : router_(RouterSettings{std::string(kKey),
                               &table_,
                               *url::parse(kApp),
                               {},
                               &diagnostics_,
                               std::string(kForeignKey),
                               {}}) {
    CommandTable window;
    window.add("title", [](const Call& call) {
      // The reply echoes the call as the router passed it on, so the tests can compare it.
      // nlohmann::json sorts object keys, which is why the expected texts start with "command"
      // although "group" is listed first here.
      return InvokeReply::json({{"group", call.group},
                                {"command", call.command},
                                {"window", call.caller.window},
                                {"entries", call.grant.entries.size()}});
    });
    // Registering the same name again replaces the whole table. Several tests below rely on this
    // to put their own "title", or no command at all, in this group's place.
    router_.register_group("window", std::move(window));
  }

  // Runs one request; returns the replies delivered (normally zero or one).
  std::vector<InvokeReply> run(InvokeRequest r, config::CallerLabels caller = {"main", "main"}) {
    // The responder's lambda refers to this local vector. A command that keeps its responder for
    // later must not be tested through run(), because the vector is gone once run() returns; such
    // tests build their own responder.
    std::vector<InvokeReply> replies;
    Responder responder([&](InvokeReply reply) { replies.push_back(std::move(reply)); },
                        main_.executor());
    // The responder is moved so that run() keeps no copy. If nobody answers, the last copy goes
    // away during this call and queues the no-answer error, which run_all() then delivers in time
    // to be returned.
    router_.handle(std::move(r), std::move(caller), std::move(responder));
    main_.run_all();
    return replies;
  }

  // The order of these members matters. The router is given the addresses of the table and the
  // diagnostics stream, so both are declared before it: they are built first and destroyed last.
  config::Permissions table_ = config::Permissions::core_default();
  std::ostringstream diagnostics_;
  fakes::QueueExecutor main_;
  Router router_;
};

TEST_F(RouterTest, WrongKeyIsDroppedWithOneDiagnosticLine) {
  const std::string received = "wrong-key-0123456789";
  auto replies = run(request("plugin:window|title", kApp, received));
  // No reply at all means that the router discarded the responder. Merely dropping it would have
  // delivered the no-answer error here.
  EXPECT_TRUE(replies.empty());
  const std::string line = diagnostics_.str();
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  EXPECT_NE(line.find(received), std::string::npos) << line;
  EXPECT_NE(line.find("did not match"), std::string::npos) << line;
  EXPECT_EQ(line.find(kKey), std::string::npos) << "the expected key must never be written";
}

struct KeyRow {
  const char* name;
  std::string key;
};

// Runs the fixture once for each key, with an origin and command that would be granted under the
// right key, so the key alone causes the drop.
class WrongKeyTest : public RouterTest, public testing::WithParamInterface<KeyRow> {};

TEST_P(WrongKeyTest, NeverAnswersAndStaysOnOneLine) {
  auto replies = run(request("plugin:window|title", kApp, GetParam().key));
  EXPECT_TRUE(replies.empty());
  const std::string line = diagnostics_.str();
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  // The key is searched for in its JSON form. In the WithNewline row the line break is therefore
  // logged as a backslash and an n, and the sender can't start a second log line.
  EXPECT_NE(line.find(nlohmann::json(GetParam().key).dump()), std::string::npos) << line;
  // The Longer row contains the whole app key, so quoting what was received shows it as well. The
  // check that the expected key stays out of the log can only hold for the other rows.
  if (GetParam().key.find(kKey) == std::string::npos) {
    EXPECT_EQ(line.find(kKey), std::string::npos) << line;
  }
}

// Prefix is one character short, Longer has one too many and CaseChanged differs in one letter, so
// the comparison has to cover the full length and respect case.
INSTANTIATE_TEST_SUITE_P(Keys, WrongKeyTest,
                         testing::Values(KeyRow{"Empty", ""},
                                         KeyRow{"Prefix", std::string(kKey.substr(0, 19))},
                                         KeyRow{"Longer", std::string(kKey) + "x"},
                                         KeyRow{"CaseChanged", "kx7/ab.cd:ef+gh^ij!k"},
                                         KeyRow{"WithNewline", "evil\nforged line"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RouteRow {
  const char* name;
  std::string command;
  std::string origin;
  std::string window;
  bool error;
  std::string answer;  // JSON text of the reply
};

// Sends each row with the app key, so the results depend only on command, origin and window.
class RouteTest : public RouterTest, public testing::WithParamInterface<RouteRow> {};

TEST_P(RouteTest, AnswersOnce) {
  const auto& row = GetParam();
  auto replies = run(request(row.command, row.origin), {row.window, "main"});
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].is_error(), row.error);
  EXPECT_EQ(replies[0].json_text(), row.answer);
  // A refusal is told to the caller and not logged. The stream stays empty for each row because
  // the key was right.
  EXPECT_TRUE(diagnostics_.str().empty());
}

// The rows pin the order of the checks. "plugin:menu|new" passes the permission table and then
// fails on its missing group, while "plugin:nope|x" is refused by the table although its group is
// missing too. The channel fetch key gets as far as the group lookup even from a foreign origin
// and another window. A bare name is never taken for a group: "window" is reported as an unknown
// command although a group of that name is registered.
INSTANTIATE_TEST_SUITE_P(
    Routes, RouteTest,
    testing::Values(RouteRow{"Granted", "plugin:window|title", std::string(kApp), "main", false,
                             R"({"command":"title","entries":1,"group":"window","window":"main"})"},
                    RouteRow{"RefusedCommand", "plugin:updater|check", std::string(kApp), "main",
                             true, R"("Command plugin:updater|check not allowed by ACL")"},
                    RouteRow{"RefusedRemote", "plugin:window|title", "https://accounts.google.com/",
                             "main", true, R"("Command plugin:window|title not allowed by ACL")"},
                    RouteRow{"RefusedOtherWindow", "plugin:window|title", std::string(kApp),
                             "other", true, R"("Command plugin:window|title not allowed by ACL")"},
                    RouteRow{"GrantedButGroupMissing", "plugin:menu|new", std::string(kApp), "main",
                             true, R"("plugin menu not found")"},
                    RouteRow{"UnknownComponentRefusedFirst", "plugin:nope|x", std::string(kApp),
                             "main", true, R"("Command plugin:nope|x not allowed by ACL")"},
                    RouteRow{"ChannelFetchWithoutGroup", std::string(names::kChannelFetchKey),
                             "https://evil.example/", "other", true,
                             R"("plugin __CASEMENT_CHANNEL__ not found")"},
                    RouteRow{"BareName", "greet", std::string(kApp), "main", true,
                             R"("Command greet not found")"},
                    RouteRow{"BareNameSameAsGroup", "window", std::string(kApp), "main", true,
                             R"("Command window not found")"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Router, WithoutAKeyNothingIsAdmitted) {
  const auto table = config::Permissions::core_default();
  std::ostringstream diagnostics;
  Router router(RouterSettings{"", &table, *url::parse(kApp), {}, &diagnostics, "", {}});
  bool answered = false;
  // The responder is a temporary without an executor, so an answer or a no-answer error would have
  // set the flag before the next line reads it.
  router.handle(request("plugin:window|title", kApp, ""), {"main", "main"},
                Responder([&](InvokeReply) { answered = true; }, nullptr));
  EXPECT_FALSE(answered);
  EXPECT_FALSE(diagnostics.str().empty());
}

TEST_F(RouterTest, AnswersAreCarriedToTheMainThreadExecutor) {
  std::vector<InvokeReply> replies;
  Responder responder([&](InvokeReply r) { replies.push_back(std::move(r)); }, main_.executor());
  router_.handle(request("plugin:window|title"), {"main", "main"}, responder);
  // The answer exists but is only queued: one task is pending and the callback hasn't run. Code
  // that delivered directly from handle() would fail here.
  EXPECT_TRUE(replies.empty());
  EXPECT_EQ(main_.pending(), 1u);
  main_.run_all();
  EXPECT_EQ(replies.size(), 1u);
}

// A table of one command, "title".
CommandTable title_only(Command command) {
  CommandTable table;
  table.add("title", std::move(command));
  return table;
}

TEST_F(RouterTest, AThrowingCommandAnswersAnError) {
  router_.register_group("window", title_only([](const Call&) -> InvokeReply {
                           throw std::runtime_error("window is gone");
                         }));
  // The exception must not escape from handle(). Its what() text becomes the reply.
  auto replies = run(request("plugin:window|title"));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].json_text(), R"("window is gone")");
}

TEST_F(RouterTest, ACommandThatAnswersLaterAnswersOnceThroughItsResponder) {
  std::vector<Responder> kept;
  router_.register_group("window", title_only([&](const Call& call) {
                           // The stored copy keeps the request open after handle() returns.
                           // Without it the last responder would go away unanswered, and the
                           // caller would get the no-answer error as in the next test.
                           kept.push_back(call.responder);
                           return InvokeReply::later();
                         }));
  std::vector<InvokeReply> replies;
  router_.handle(
      request("plugin:window|title"), {"main", "main"},
      Responder([&](InvokeReply r) { replies.push_back(std::move(r)); }, main_.executor()));
  main_.run_all();
  EXPECT_TRUE(replies.empty());  // `later()` itself is no answer
  ASSERT_EQ(kept.size(), 1u);
  // Passing later() to respond() is refused and doesn't use up the single answer, so the real
  // reply on the next line still succeeds.
  EXPECT_FALSE(kept[0].respond(InvokeReply::later()));
  EXPECT_TRUE(kept[0].respond(InvokeReply::json("late")));
  main_.run_all();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].json_text(), R"("late")");
}

TEST_F(RouterTest, ACommandThatSaysLaterAndKeepsNoResponderAnswersNoAnswerError) {
  // The command takes no copy of call.responder, so nothing can answer once the call is over. The
  // caller still hears back, because the last copy sends the error as it goes.
  router_.register_group("window", title_only([](const Call&) { return InvokeReply::later(); }));
  auto replies = run(request("plugin:window|title"));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].is_error());
  EXPECT_EQ(replies[0].json_text(), nlohmann::json(kNoAnswerMessage).dump());
}

TEST_F(RouterTest, AsyncCommandsRunOnTheWorkerAndAnswerOnce) {
  fakes::QueueExecutor worker;
  CommandTable table;
  table.add("title", [](const Call&) { return InvokeReply::json("Cuspira"); });
  table.add_async("inner_size", [](const Call& call) {
    call.responder.respond(InvokeReply::json("first"));  // answers itself ...
    return InvokeReply::json("second");                  // ... so this one is ignored
  });
  // The worker executor is a constructor argument, so this test needs a router of its own instead
  // of the fixture's.
  Router router(RouterSettings{std::string(kKey),
                               &table_,
                               *url::parse(kApp),
                               {},
                               &diagnostics_,
                               std::string(kForeignKey),
                               {}},
                worker.executor());
  router.register_group("window", std::move(table));
  // Does what run() does, but for the local router. It drains only the main queue, so it suits
  // commands that don't wait for the worker.
  auto run_here = [&](InvokeRequest r) {
    std::vector<InvokeReply> out;
    router.handle(
        std::move(r), {"main", "main"},
        Responder([&](InvokeReply reply) { out.push_back(std::move(reply)); }, main_.executor()));
    main_.run_all();
    return out;
  };

  // "title" was added with add(), not add_async(), so it answers although the worker queue hasn't
  // been run.
  auto sync = run_here(request("plugin:window|title"));
  ASSERT_EQ(sync.size(), 1u);
  EXPECT_EQ(sync[0].json_text(), R"("Cuspira")");

  std::vector<InvokeReply> replies;
  router.handle(
      request("plugin:window|inner_size"), {"main", "main"},
      Responder([&](InvokeReply r) { replies.push_back(std::move(r)); }, main_.executor()));
  EXPECT_EQ(main_.run_all(), 0);  // nothing yet: the command waits for the worker
  // A real second thread runs the command, so its answer crosses from the worker to the main
  // queue. The join has to come before main_.run_all(), or the queue might be drained before the
  // answer is in it.
  std::thread worker_thread([&] { worker.run_all(); });
  worker_thread.join();
  main_.run_all();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].json_text(), R"("first")");
}

TEST_F(RouterTest, UnknownCommandOfATable) {
  // The empty table replaces the fixture's, so the group is found and the command isn't. The
  // message then names only "title", unlike the refusals, which quote the full key.
  router_.register_group("window", CommandTable{});
  auto replies = run(request("plugin:window|title"));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].json_text(), R"("Command title not found")");
}

struct SplitRow {
  const char* name;
  const char* key;
  const char* group;
  const char* command;
};

class SplitTest : public testing::TestWithParam<SplitRow> {};

TEST_P(SplitTest, Splits) {
  auto [group, command] = split_command_key(GetParam().key);
  EXPECT_EQ(group, GetParam().group);
  EXPECT_EQ(command, GetParam().command);
}

// The "plugin:" prefix is taken off and the rest is split at the first bar only, so "plugin:a|b|c"
// gives "a" and "b|c". Without a bar, the whole remaining text becomes the group, with or without
// the prefix.
INSTANTIATE_TEST_SUITE_P(
    Keys, SplitTest,
    testing::Values(SplitRow{"Plugin", "plugin:window|title", "window", "title"},
                    SplitRow{"Bare", "greet", "greet", ""},
                    SplitRow{"NoBar", "plugin:window", "window", ""},
                    SplitRow{"TwoBars", "plugin:a|b|c", "a", "b|c"},
                    SplitRow{"Dashes", "plugin:deep-link|get_current", "deep-link", "get_current"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cuspira::bridge

namespace cuspira::bridge {
namespace {

// ---- The two keys --------------------------------------------------------------------

struct SenderRow {
  const char* name;
  std::string key;
  std::string origin;  // what the request claims
  std::string command;
  bool error;
  std::string answer;  // JSON text of the reply; empty for no reply at all
};

// The window labels are the same for each row, so the outcome turns on the key, the claimed origin
// and the command.
class SenderTest : public RouterTest, public testing::WithParamInterface<SenderRow> {
 protected:
  SenderTest() {
    // A bare name answers with the origin the call was decided with.
    CommandTable app;
    app.add("greet", [](const Call& call) {
      return InvokeReply::json({{"local", call.origin.is_local()}, {"url", call.origin.url}});
    });
    // With this table "greet" is answered for a foreign sender too, while a foreign plugin call is
    // refused. An app command that should serve only local pages has to look at call.origin
    // itself.
    router_.set_app_commands(std::move(app));
  }
};

TEST_P(SenderTest, IsDecidedByTheKeyItCarries) {
  const auto& row = GetParam();
  auto replies = run(request(row.command, row.origin, row.key));
  if (row.answer.empty()) {
    EXPECT_TRUE(replies.empty());
    return;
  }
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].is_error(), row.error);
  EXPECT_EQ(replies[0].json_text(), row.answer);
  EXPECT_TRUE(diagnostics_.str().empty()) << diagnostics_.str();
}

// The app key lets the claimed origin count, so the app is local and another site is refused. The
// foreign key overrides the claim: the command sees a non-local origin with the URL "null", even
// though the request named the app.
INSTANTIATE_TEST_SUITE_P(
    Senders, SenderTest,
    testing::Values(
        SenderRow{"AppKeyFromTheApp", std::string(kKey), std::string(kApp), "plugin:window|title",
                  false, R"({"command":"title","entries":1,"group":"window","window":"main"})"},
        // The foreign key proves a foreign sender even where the origin claims the app.
        SenderRow{"ForeignKeyClaimingTheApp", std::string(kForeignKey), std::string(kApp),
                  "plugin:window|title", true,
                  R"("Command plugin:window|title not allowed by ACL")"},
        SenderRow{"ForeignKeyBareNameSeesNullOrigin", std::string(kForeignKey), std::string(kApp),
                  "greet", false, R"({"local":false,"url":"null"})"},
        SenderRow{"AppKeyBareNameSeesItsOrigin", std::string(kKey), std::string(kApp), "greet",
                  false, R"({"local":true,"url":""})"},
        SenderRow{"AppKeyFromAnotherOrigin", std::string(kKey), "https://evil.example/",
                  "plugin:window|title", true,
                  R"("Command plugin:window|title not allowed by ACL")"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RouterTest, ABodyOverALimitIsAnsweredOnlyWithTheKey) {
  for (const auto& key : {std::string(kKey), std::string(kForeignKey)}) {
    auto r = request("plugin:window|title", kApp, key);
    // Both keys get this text, even the foreign one, whose command would otherwise be refused by
    // the permission table. The body error is therefore reported after the key check but ahead of
    // the permission result.
    r.body_error = "the request nests arrays and objects deeper than 256 levels";
    auto replies = run(std::move(r));
    ASSERT_EQ(replies.size(), 1u) << key;
    EXPECT_EQ(replies[0].json_text(),
              R"("the request nests arrays and objects deeper than 256 levels")");
  }
  auto r = request("plugin:window|title", kApp, "not-the-key");
  r.body_error = "too deep";
  // With a wrong key the sender isn't even told that its body was too deep.
  EXPECT_TRUE(run(std::move(r)).empty());
}

// ---- The wrong-key line ----------------------------------------------------------------

TEST(RouterLog, ABurstOfWrongKeysWritesAFewLinesAndCountsTheRest) {
  const auto table = config::Permissions::core_default();
  std::ostringstream diagnostics;
  // The router's clock lambda reads this variable by reference, so the test moves time by changing
  // it and never has to sleep.
  auto now = std::chrono::steady_clock::time_point{};
  Router router(RouterSettings{std::string(kKey),
                               &table,
                               *url::parse(kApp),
                               {},
                               &diagnostics,
                               std::string(kForeignKey),
                               [&] { return now; }});
  auto send = [&](std::string key) {
    router.handle(request("plugin:window|title", kApp, std::move(key)), {"main", "main"},
                  Responder([](InvokeReply) { ADD_FAILURE() << "answered"; }, nullptr));
  };
  // All twenty drops happen at the same instant. Only the first kKeyLogLines are written; the 15
  // left out that the last check expects mean that the limit is 5 (20 - 5 = 15).
  for (int i = 0; i < 20; ++i) send("wrong-" + std::to_string(i));
  // Reads from a copy of the text each time, so the log isn't used up and can be split again after
  // more sends.
  auto lines = [&] {
    std::vector<std::string> out;
    std::istringstream in(diagnostics.str());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  };
  ASSERT_EQ(lines().size(), static_cast<std::size_t>(kKeyLogLines));
  EXPECT_TRUE(lines()[0].ends_with(R"(received "wrong-0")")) << lines()[0];

  // The next window starts with a line again, and says how many were left out.
  now += kKeyLogWindow;
  send(std::string(1000, 'k'));
  ASSERT_EQ(lines().size(), static_cast<std::size_t>(kKeyLogLines) + 1);
  // The long key is quoted only up to kKeyLogQuote characters, followed by its real size, so one
  // request can't flood the log. The count of lines left out comes last.
  EXPECT_EQ(lines().back(),
            "Casement: dropped a bridge request whose invoke key did not match; received \"" +
                std::string(kKeyLogQuote, 'k') +
                "\" (cut from 1000 bytes) (15 similar lines left out before this one)");
}

}  // namespace
}  // namespace cuspira::bridge
