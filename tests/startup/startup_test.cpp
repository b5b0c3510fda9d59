// Start-up order and its fatal paths, driven through the start-up seams; and the main
// window's description. No display is needed: the application runner is a stand-in.
#include "src/lib/startup.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "src/lib/setup.h"

namespace cuspira::startup {
namespace {

using Kind = RunOutcome::Kind;

// Seams that succeed everywhere without touching the toolkit.
Seams quiet_seams() {
  // The key, the setup hook and the application runner are replaced here; component registration,
  // the thread runner and the configuration builder are the program's own. A test that changes one
  // seam therefore still runs those real parts.
  Seams s;
  s.make_invoke_key = [] { return Result<std::string>(std::string("k")); };
  s.register_components = register_components;
  s.run_on_thread = run_on_new_thread;
  s.build_config = config::build_config;
  s.setup_hook = [](casement::App&) { return ok_status(); };
  // The runner takes the builder and the configuration by value and drops them, so no loop starts;
  // this outcome must end in status 0 with an empty message.
  s.run_app = [](casement::AppBuilder, config::AppConfig, int, char**) {
    return RunOutcome{Kind::kExited, 0, ""};
  };
  return s;
}

// The argument array ends in a null pointer that argc does not count, as main() would receive it,
// and arg0 is a writable array because argv is not const.
Exit start_quietly(const Seams& seams) {
  char arg0[] = "cuspira-desktop";
  char* argv[] = {arg0, nullptr};
  return start(seams, 1, argv);
}

// change is a plain function pointer, so a row's lambdas can capture nothing and must act only on
// the Seams they are given. message is the whole expected text without its final newline; empty
// means that nothing is printed.
struct FatalRow {
  const char* name;
  void (*change)(Seams&);
  int status;
  std::string message;
};

// GoogleTest finds this function by argument-dependent lookup and prints the row's name in
// failures, where it would otherwise dump the struct's bytes.
void PrintTo(const FatalRow& row, std::ostream* os) { *os << row.name; }

// The fixture has no state. Both TEST_P bodies share its rows, so each row is checked once through
// start() and once as a process that really ends.
class StartupExit : public testing::TestWithParam<FatalRow> {};

TEST_P(StartupExit, ReportsExactTextAndStatus) {
  Seams seams = quiet_seams();
  // The row's change goes on top of seams that succeed, so a failure can only come from what the
  // row replaced.
  GetParam().change(seams);
  Exit exit = start_quietly(seams);
  EXPECT_EQ(exit.status, GetParam().status);
  EXPECT_EQ(exit.message, GetParam().message);
}

// In these rows a failed or throwing configuration ends with 101, the other failures with 1, and a
// normal end with the loop's own code. The last argument names each test after its row, so names
// must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Paths, StartupExit,
    testing::Values(
        FatalRow{"ordinary_quit", [](Seams&) {}, 0, ""},
        FatalRow{"loop_exit_code_passes_through",
                 [](Seams& s) {
                   // A nonzero code from a loop that ran is no fatal path: 3 comes out as 3, with
                   // no message.
                   s.run_app = [](casement::AppBuilder, config::AppConfig, int, char**) {
                     return RunOutcome{Kind::kExited, 3, ""};
                   };
                 },
                 3, ""},
        FatalRow{"thread_cannot_be_created",
                 [](Seams& s) {
                   s.run_on_thread = [](std::size_t, const char*, std::function<void()>) {
                     return Status(Error{"Resource temporarily unavailable"});
                   };
                 },
                 1, "unable to create thread with 8MiB stack: Resource temporarily unavailable"},
        FatalRow{"configuration_fails",
                 [](Seams& s) {
                   s.build_config = [] { return Result<config::AppConfig>(Error{"bad literal"}); };
                 },
                 101, "failed to create the generated configuration: bad literal"},
        FatalRow{"base_url_does_not_parse",
                 [](Seams& s) {
                   s.build_config = []() -> Result<config::AppConfig> {
                     // The space in the host makes parsing fail, so the lambda returns here and
                     // the real builder below is not reached. The expected text has two prefixes:
                     // the outer one from start(), as in the row above, and the inner one from the
                     // parsing error.
                     CUSPIRA_TRY(base, config::parse_remote_url("https://exa mple.com"));
                     (void)base;
                     return config::build_config();
                   };
                 },
                 101,
                 "failed to create the generated configuration: REMOTE_URL must parse: "
                 "forbidden domain code point"},
        FatalRow{"configuration_throws",
                 [](Seams& s) {
                   s.build_config = []() -> Result<config::AppConfig> {
                     // An exception that left a thread's function would terminate the process, so
                     // it has to be caught on the configuration thread; its what() text then takes
                     // the place of an error's text.
                     throw std::runtime_error("boom");
                   };
                 },
                 101, "failed to create the generated configuration: boom"},
        FatalRow{"build_fails",
                 [](Seams& s) {
                   s.run_app = [](casement::AppBuilder, config::AppConfig, int, char**) {
                     // The outcome carries code 0 but status 1 is expected: for a failure the
                     // status follows from the kind, not from the number beside it.
                     return RunOutcome{Kind::kBuildFailed, 0, "component \"updater\": bad"};
                   };
                 },
                 1, "error while running the application: component \"updater\": bad"},
        FatalRow{"setup_hook_fails",
                 [](Seams& s) {
                   s.run_app = [](casement::AppBuilder, config::AppConfig, int, char**) {
                     return RunOutcome{Kind::kSetupFailed, 0, "no window"};
                   };
                 },
                 1, "Failed to setup app: no window"},
        FatalRow{"invoke_key_fails",
                 [](Seams& s) {
                   s.make_invoke_key = [] { return Result<std::string>(Error{"no entropy"}); };
                 },
                 1, "failed to generate the invoke key: no entropy"}),
    [](const auto& info) { return std::string(info.param.name); });

// The process itself: exit status and exactly one line on standard error.
TEST_P(StartupExit, ProcessEndsWithThatStatusAndLine) {
  // run_with must end the process itself, so it runs in the child process of a death test and the
  // seams are built inside this body instead of through start_quietly.
  Seams seams = quiet_seams();
  GetParam().change(seams);
  char arg0[] = "cuspira-desktop";
  char* argv[] = {arg0, nullptr};
  const std::string line = GetParam().message.empty() ? "" : GetParam().message + "\n";
  std::string pattern = "^";
  for (char c : line) {
    // Regex metacharacters are escaped so that the message matches literally; a "." in it, for
    // example, becomes "\." and no longer matches any character.
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  // GoogleTest searches for the pattern anywhere in standard error, so the anchors are what rule
  // out extra output. For an empty message the pattern is "^$", which demands silence.
  EXPECT_EXIT(run_with(seams, 1, argv), testing::ExitedWithCode(GetParam().status), pattern + "$");
}

TEST(StartupOrder, ConfigurationFailureStopsBeforeTheApplicationIsBuilt) {
  Seams seams = quiet_seams();
  // The runner is the only place that sets this, so it tells whether start() got past the failed
  // configuration.
  bool built = false;
  seams.build_config = [] { return Result<config::AppConfig>(Error{"x"}); };
  seams.run_app = [&](casement::AppBuilder, config::AppConfig, int, char**) {
    built = true;
    return RunOutcome{};
  };
  EXPECT_EQ(start_quietly(seams).status, 101);
  EXPECT_FALSE(built);
}

TEST(StartupOrder, BuilderCarriesComponentsInOrderKeyAndDefaultMenu) {
  Seams seams = quiet_seams();
  seams.make_invoke_key = [] { return Result<std::string>(std::string("0123456789abcdefghij")); };
  std::vector<std::string> names;
  // Both flags start as the opposite of what is expected, so the test cannot pass if the runner is
  // never called.
  bool default_menu = false, menu_set = true;
  std::string key;
  // The builder belongs to the runner and is gone when it returns, so its values are copied out
  // here and checked afterwards.
  seams.run_app = [&](casement::AppBuilder builder, config::AppConfig, int, char**) {
    names = builder.component_names();
    default_menu = builder.default_menu_enabled();
    menu_set = builder.has_menu();
    key = builder.invoke_key();
    return RunOutcome{};
  };
  ASSERT_EQ(start_quietly(seams).status, 0);
  EXPECT_EQ(names, (std::vector<std::string>{"shell", "deep-link", "updater"}));
  EXPECT_TRUE(default_menu);
  // No menu has been set on the builder at this point, only the default one enabled; the menu
  // itself appears on the built application, as ProgramComponentsBuildWithTheBuiltInConfiguration
  // checks.
  EXPECT_FALSE(menu_set);
  EXPECT_EQ(key, "0123456789abcdefghij");
}

TEST(StartupOrder, ArgumentsReachTheApplication) {
  Seams seams = quiet_seams();
  std::vector<std::string> seen;
  seams.run_app = [&](casement::AppBuilder, config::AppConfig, int argc, char** argv) {
    for (int i = 0; i < argc; ++i) seen.emplace_back(argv[i]);
    return RunOutcome{};
  };
  // The second argument is a link of the program's own scheme, which must arrive unchanged and in
  // second place.
  char a0[] = "cuspira-desktop", a1[] = "cuspira://auth/callback?code=1";
  char* argv[] = {a0, a1, nullptr};
  EXPECT_EQ(start(seams, 2, argv).status, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{a0, a1}));
}

TEST(StartupOrder, ProgramComponentsBuildWithTheBuiltInConfiguration) {
  casement::AppBuilder builder;
  register_components(builder);
  auto config = config::build_config();
  ASSERT_TRUE(config) << config.error();
  // Building needs no display: the loop and the menu come to life only in run().
  auto app = std::move(builder).build(std::move(*config));
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ((*app)->component_names(), (std::vector<std::string>{"shell", "deep-link", "updater"}));
  // This is an ASSERT because the next line dereferences the menu.
  ASSERT_NE((*app)->menu(), nullptr);
  EXPECT_EQ((*app)->menu()->submenus.front().text, "Cuspira");
}

// The defaults are values the test rejects, so facts that were never filled in fail it.
struct ThreadFacts {
  std::size_t stack_size = 0;
  bool main_thread = true;
  std::string name;
};

ThreadFacts current_thread_facts() {
  ThreadFacts facts;
  pthread_attr_t attr;
  // The attributes filled in here own resources and must be destroyed; if the call fails, the
  // stack size stays 0.
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &facts.stack_size);
    pthread_attr_destroy(&attr);
  }
  // On Linux the first thread's id equals the process id, so equality means the main thread.
  facts.main_thread = syscall(SYS_gettid) == getpid();
  // Linux limits a thread name to 16 bytes with its terminator; "gen-config" needs 11.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  facts.name = name;
  return facts;
}

TEST(StartupThread, ConfigurationIsBuiltOnANamedEightMebibyteThread) {
  Seams seams = quiet_seams();
  ThreadFacts facts;
  seams.build_config = [&] {
    // This runs on the configuration thread, while the test reads facts after start() has
    // returned; start() needs the finished configuration before it can go on, so no lock is used.
    facts = current_thread_facts();
    return config::build_config();
  };
  ASSERT_EQ(start_quietly(seams).status, 0);
  // 8 * 1024 * 1024 = 8388608, the size that the thread creation message calls 8MiB.
  EXPECT_EQ(facts.stack_size, 8388608u);
  EXPECT_FALSE(facts.main_thread);
  EXPECT_EQ(facts.name, "gen-config");
}

TEST(StartupThread, RunnerReportsACreationFailure) {
  std::atomic<bool> ran = false;
  // A stack smaller than the platform minimum cannot be set up.
  Status status = run_on_new_thread(1, "tiny", [&] { ran = true; });
  EXPECT_FALSE(status);
  EXPECT_FALSE(status.error().empty());
  // A failed creation must not fall back to running the function on the calling thread.
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace cuspira::startup

namespace cuspira {
namespace {

TEST(MainWindow, DescriptionOfTheWebAppWindow) {
  auto config = config::build_config();
  ASSERT_TRUE(config) << config.error();
  auto rules = std::make_shared<const NavigationRules>(window_navigation_rules(*config));
  const casement::WindowDescription description = main_window_description(
      config->frontend_location(), "/* page script */",
      [](const casement::NavigationAction&) { return false; }, rules);
  const casement::WindowDescription* d = &description;
  EXPECT_EQ(d->label, "main");
  EXPECT_EQ(d->url.href(), config->frontend_location().href());
  EXPECT_EQ(d->title, "Cuspira");
  EXPECT_EQ(d->inner_size.width, 1400);
  EXPECT_EQ(d->inner_size.height, 900);
  // The minimum size is optional, so its presence is asserted before it is dereferenced.
  ASSERT_TRUE(d->min_inner_size);
  EXPECT_EQ(d->min_inner_size->width, 1024);
  EXPECT_EQ(d->min_inner_size->height, 768);
  EXPECT_TRUE(d->resizable);
  EXPECT_TRUE(d->centered);
  EXPECT_TRUE(d->inspector);
  // The program users run offers the machine's own capture devices.
  EXPECT_FALSE(d->mock_capture_devices);
  EXPECT_EQ(d->init_scripts, (std::vector<std::string>{"/* page script */"}));
  ASSERT_TRUE(d->navigation_hook);
  const url::Url& page = config->frontend_location();
  // The window's own page is refused here although loads_in_window accepts it below, which shows
  // that the answer comes from the hook passed in and not from the rules.
  EXPECT_FALSE(d->navigation_hook(casement::NavigationAction{page, false, "", "", "main"}));
  EXPECT_TRUE(d->uri_schemes.empty());
  // Recovery may reload what the window's own rules keep in it, and nothing else.
  ASSERT_TRUE(d->loads_in_window);
  EXPECT_TRUE(d->loads_in_window(page));
  EXPECT_FALSE(d->loads_in_window(*url::parse("file:///etc/passwd")));
  EXPECT_FALSE(d->loads_in_window(*url::parse("https://outside.example/")));
}

// The window's rules take the web app from the configuration's one parsed base URL and the
// suffixes from the build settings, and never launch the program's own schemes.
TEST(MainWindow, NavigationRulesComeFromTheConfiguration) {
  auto config = config::build_config();
  ASSERT_TRUE(config) << config.error();
  const NavigationRules r = window_navigation_rules(*config);
  EXPECT_EQ(r.web_app_host, config->frontend_location().hostname());
  EXPECT_EQ(r.web_app_origin, config->web_app_origin());
  // Equal sizes are asserted first so that the loop cannot index past the end of the settings'
  // list.
  ASSERT_EQ(r.allowed_suffixes.size(), settings::allowed_suffixes().size());
  for (std::size_t i = 0; i < r.allowed_suffixes.size(); ++i) {
    EXPECT_EQ(r.allowed_suffixes[i], settings::allowed_suffixes()[i]);
  }
  // Each of these schemes must be present; further ones in the list would not fail the test.
  for (const char* scheme : {"cuspira", "casement", "ipc", "casement-recovery"}) {
    EXPECT_NE(std::find(r.internal_schemes.begin(), r.internal_schemes.end(), scheme),
              r.internal_schemes.end())
        << scheme;
  }
}

// The address the shell connects to early is the configuration's frontend location.
TEST(StartupOrder, FirstAddressIsTheConfiguredBaseUrl) {
  // Unlike the tests above, this one starts from the program's default seams and replaces just the
  // key and the runner.
  startup::Seams seams = startup::default_seams();
  seams.make_invoke_key = [] { return Result<std::string>(std::string("k")); };
  std::optional<std::string> first;
  seams.run_app = [&](casement::AppBuilder builder, config::AppConfig config, int, char**) {
    if (builder.first_address()) first = std::string(builder.first_address()->href());
    // A missing address becomes "" here, so it shows up as a failed comparison instead of a
    // dereferenced empty optional.
    EXPECT_EQ(std::string(config.frontend_location().href()), first.value_or(""));
    return startup::RunOutcome{};
  };
  char arg0[] = "cuspira-desktop";
  char* argv[] = {arg0, nullptr};
  ASSERT_EQ(startup::start(seams, 1, argv).status, 0);
  EXPECT_TRUE(first.has_value());
}

}  // namespace
}  // namespace cuspira
