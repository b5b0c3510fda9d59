// The program's one window: where it opens, its size and title, what it refuses to
// open, what survives a restart and how it ends.
#include <string>

#include "tests/e2e/e2e_fixture.h"

namespace cuspira::e2e {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

class WindowE2e : public DesktopE2eTest {};

TEST_F(WindowE2e, OpensOnTheWebAppRootWithItsViewport) {
  ASSERT_NO_FATAL_FAILURE(start_standin("basic"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto loaded = wait_for_report("loaded");
  ASSERT_TRUE(loaded) << "the page never reported";
  const json& page = (*loaded)["report"];

  struct Row {
    const char* name;
    const char* field;
    json expected;
  };
  const Row rows[] = {
      {"location is the base URL's root", "href", std::string(kAppRoot)},
      {"viewport width", "innerWidth", 1400},
      {"viewport height", "innerHeight", 900},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(page.value(row.field, json()), row.expected) << row.name;
  }

  // The window's first request to the web app was GET / on its host.
  auto app = requests_for("app.cuspira.localhost");
  ASSERT_FALSE(app.empty());
  EXPECT_EQ(app.front()["method"], "GET");
  EXPECT_EQ(app.front()["path"], "/");
  EXPECT_EQ(app.front()["query"], nullptr);
}

TEST_F(WindowE2e, TitleStaysCuspiraWhenThePageRenamesItself) {
  ASSERT_NO_FATAL_FAILURE(start_standin("title"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto window = wait_for_window();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->title, "Cuspira");
  auto renamed = wait_for_report("title-set");
  ASSERT_TRUE(renamed);
  EXPECT_EQ((*renamed)["report"]["title"], "A title the page chose");
  // Give a title handler, if there were one, time to act, then look again.
  std::this_thread::sleep_for(milliseconds(500));
  auto after = wait_for_window();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->title, "Cuspira");
}

TEST_F(WindowE2e, CannotBeMadeSmallerThanTheMinimum) {
  ASSERT_NO_FATAL_FAILURE(start_standin("basic"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  ASSERT_TRUE(wait_for_report("loaded"));
  auto window = wait_for_window();
  ASSERT_TRUE(window);
  ASSERT_TRUE(window->min_size) << "the window sets no minimum size";
  EXPECT_GE(window->min_size->width, 1024);
  EXPECT_GE(window->min_size->height, 768);
  // The minimum is the content minimum (plus decorations drawn by the program, if any),
  // not the opening size: the window can still shrink from 1400 x 900.
  EXPECT_LT(window->min_size->width, 1400);
  EXPECT_LT(window->min_size->height, 900);

  struct Row {
    const char* name;
    int ask_width, ask_height;  // the size a user drags the window to
    int min_width, min_height;  // the least the window may end up with
  };
  const Row rows[] = {
      {"smaller than the minimum", 800, 600, 1024, 768},
      {"narrower only", 900, 850, 1024, 768},
      {"larger than the opening size", 1700, 1000, 1700, 1000},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(x().resize(window->id, row.ask_width, row.ask_height).ok());
    auto now = settled_window(window->id);
    ASSERT_TRUE(now) << row.name << ": the window vanished";
    EXPECT_GE(now->width, row.min_width) << row.name;
    EXPECT_GE(now->height, row.min_height) << row.name;
  }
  // No maximum: it can be made larger without limit.
  EXPECT_FALSE(window->max_size && window->max_size->width < 10000 &&
               window->max_size->height < 10000);
}

TEST_F(WindowE2e, WindowOpenCreatesNoWindow) {
  ASSERT_NO_FATAL_FAILURE(start_standin("window-open"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto attempted = wait_for_report("opened-without-gesture");
  ASSERT_TRUE(attempted);
  auto window = wait_for_window();
  ASSERT_TRUE(window);
  // A click in the page is a user gesture: window.open may then be honoured by a
  // program that handles new-window requests. Ours must still create none.
  ASSERT_TRUE(x().click(window->x + window->width / 2, window->y + window->height / 2).ok());
  auto clicked = wait_for_report("opened-on-click", milliseconds(10000));
  EXPECT_TRUE(clicked) << "the click did not reach the page";
  std::this_thread::sleep_for(milliseconds(1500));
  EXPECT_EQ(program_windows().size(), 1u);
  EXPECT_FALSE(wait_for_report("popup-loaded", milliseconds(0)));
}

TEST_F(WindowE2e, CookiesAndStorageSurviveARestart) {
  ASSERT_NO_FATAL_FAILURE(start_standin("cookie-set"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto set = wait_for_report("cookie-set");
  ASSERT_TRUE(set);
  ASSERT_EQ((*set)["report"]["local"], "kept");
  auto first = close_and_wait();
  ASSERT_TRUE(first && first->exited && first->code == 0)
      << (first ? first->describe() : "still running");

  ASSERT_NO_FATAL_FAILURE(restart_standin("cookie-check"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto check = wait_for_report("cookie-check");
  ASSERT_TRUE(check);
  EXPECT_NE((*check)["report"]["cookie"].get<std::string>().find("e2e_persist=kept"),
            std::string::npos);
  EXPECT_EQ((*check)["report"]["local"], "kept");
  auto root = requests_for("app.cuspira.localhost", "/");
  ASSERT_FALSE(root.empty());
  EXPECT_NE(root.front()["cookie"].get<std::string>().find("e2e_persist=kept"), std::string::npos);
}

TEST_F(WindowE2e, ClosingTheWindowExitsWithStatusZero) {
  ASSERT_NO_FATAL_FAILURE(start_standin("basic"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  ASSERT_TRUE(wait_for_report("loaded"));
  auto status = close_and_wait();
  ASSERT_TRUE(status) << "the program did not end after its window was closed";
  EXPECT_TRUE(status->exited) << status->describe();
  EXPECT_EQ(status->code, 0);
  // A whole run, start to exit, never asks the update feed (plain or TLS).
  EXPECT_TRUE(requests_for("updates.cuspira-releases.localhost").empty());
  for (const auto& r : requests()) EXPECT_NE(r["method"], "TLS") << r.dump();
}

}  // namespace
}  // namespace cuspira::e2e
