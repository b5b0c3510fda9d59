// A hostile machine at start: a session bus address whose socket is gone, a cache folder
// on a full filesystem, a data folder that is full or read-only. The program must still
// show its window and load the web app, say in one line on standard error what it found
// and did, and tell the user in the window when it cannot keep their sign-in.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/e2e/e2e_fixture.h"

namespace cuspira::e2e {
namespace {

namespace fs = std::filesystem;

// The window's height above a 900 px high web view: about 25 px for the menubar alone,
// about 70 px with the notice bar under it.
constexpr int kChromeWithNotice = 50;

class EnvironmentE2e : public DesktopE2eTest {
 protected:
  // Makes the next start_program run the program in a mount namespace of its own, after
  // `setup` (shell commands, run as root there) changed what its folders sit on. The
  // script execs the program, so the process id (and with it the window lookup) stays
  // the program's.
  void use_mounts(const std::string& name, const std::string& setup) {
    const fs::path script = run_dir() / (name + ".sh");
    std::ofstream out(script);
    out << "#!/bin/sh\n"
           "exec unshare --mount --propagation private -- sh -c '\n"
        << setup << "\n  exec \"$0\"' '" << program_path() << "'\n";
    out.close();
    fs::permissions(script, fs::perms::owner_all);
    use_program(script.string());
  }
  // A tiny tmpfs, filled up, on the folder the variable `folder_variable` names.
  static std::string full_filesystem_on(const std::string& folder_variable) {
    return "  mount -t tmpfs -o size=256k cuspira-full \"$" + folder_variable +
           "\" || exit 97\n"
           "  cat /dev/zero > \"$" +
           folder_variable + "/filler\" 2>/dev/null\n";
  }
  // The folder the variable names, bound read-only onto itself.
  static std::string read_only(const std::string& folder_variable) {
    const std::string f = "\"$" + folder_variable + "\"";
    return "  mkdir -p " + f + " && mount --bind " + f + " " + f + " && mount -o remount,bind,ro " +
           f + " || exit 97\n";
  }
  // The program's data folder in the test's profile.
  fs::path data_folder() const { return profile_dir() / "data" / std::string(kAppBusName); }

  // A 16 MiB tmpfs on the data folder, for use_mounts.
  static constexpr const char* kSmallDataFolder =
      "  mount -t tmpfs -o size=16m cuspira-small \"$XDG_DATA_HOME\" || exit 97\n";
  // Fills the running program's data folder through its own view of the filesystem;
  // returns the file that filled it.
  fs::path fill_data_folder() {
    const fs::path filler = fs::path("/proc") / std::to_string(program().pid()) / "root" /
                            fs::relative(data_folder(), "/") / "filler";
    std::ofstream out(filler, std::ios::binary);
    const std::string block(64 * 1024, 'x');
    while (out.write(block.data(), block.size())) {
    }
    return filler;
  }
  // Whether the notice bar has taken room: from the page (it reported a smaller
  // viewport) or by the window growing by it.
  bool notice_bar_shown() {
    for (const auto& r : reports()) {
      if (r.contains("report") && r["report"].value("kind", "") == "resized" &&
          r["report"].value("innerHeight", 900) < 900) {
        return true;
      }
    }
    auto now = x().visible_windows(program().pid());
    return now.size() == 1 && now[0].height - 900 >= kChromeWithNotice;
  }

  // The start on a data folder that cannot take writes: the window shows, the page loads
  // below the notice bar, and one line names the folder and the fault.
  void expect_storage_notice(const std::string& fault_words, const std::string& picture) {
    auto window = wait_for_window();
    ASSERT_TRUE(window) << program_output();
    auto loaded = wait_for_report("loaded");
    ASSERT_TRUE(loaded) << "the page never reported\n" << program_output();
    EXPECT_EQ((*loaded)["report"].value("href", ""), std::string(kAppRoot));
    // The bar sits above the web view, which keeps its size: the window's chrome is the
    // menubar and the bar.
    EXPECT_EQ((*loaded)["report"].value("innerHeight", 0), 900);
    auto settled = settled_window(window->id);
    ASSERT_TRUE(settled);
    EXPECT_GE(settled->height - 900, kChromeWithNotice) << "no notice bar above the web view";
    auto said = output_lines_starting("cuspira-desktop: the data folder ");
    ASSERT_EQ(said.size(), 1u) << program_output();
    EXPECT_NE(said[0].find(data_folder().string() + " " + fault_words), std::string::npos)
        << said[0];
    EXPECT_NE(said[0].find("will not be kept"), std::string::npos) << said[0];
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    screenshot(window->id, picture);
    auto status = close_and_wait();
    ASSERT_TRUE(status) << program_output();
    EXPECT_TRUE(status->exited && status->code == 0) << status->describe();
  }
};

TEST_F(EnvironmentE2e, StaleSessionBusAddressStillShowsTheWindow) {
  ASSERT_NO_FATAL_FAILURE(start_standin("basic"));
  const std::string gone = (run_dir() / "bus-of-a-session-that-ended").string();
  ASSERT_FALSE(fs::exists(gone));
  ASSERT_NO_FATAL_FAILURE(start_program({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + gone}}));
  EXPECT_TRUE(wait_for_window()) << program_output();
  auto loaded = wait_for_report("loaded");
  ASSERT_TRUE(loaded) << "the page never reported\n" << program_output();
  EXPECT_EQ((*loaded)["report"].value("href", ""), std::string(kAppRoot));
  // One line names the missing socket and what the program did.
  auto said = output_lines_starting("cuspira-desktop: the session bus socket ");
  ASSERT_EQ(said.size(), 1u) << program_output();
  EXPECT_NE(said[0].find(gone), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("starting without the session bus"), std::string::npos) << said[0];
  auto status = close_and_wait();
  ASSERT_TRUE(status) << program_output();
  EXPECT_TRUE(status->exited && status->code == 0) << status->describe();
}

// The GL renderer is the one whose driver keeps a shader disk cache; a user may force it
// even where the program would choose another, and it must not fault then.
TEST_F(EnvironmentE2e, FullCacheFilesystemStillShowsTheWindowWithTheGlRenderer) {
  ASSERT_NO_FATAL_FAILURE(start_standin("basic"));
  use_mounts("full-cache", full_filesystem_on("XDG_CACHE_HOME"));
  ASSERT_NO_FATAL_FAILURE(start_program({{"GSK_RENDERER", "gl"}}));
  EXPECT_TRUE(wait_for_window()) << program_output();
  auto loaded = wait_for_report("loaded");
  ASSERT_TRUE(loaded) << "the page never reported\n" << program_output();
  auto said = output_lines_starting("cuspira-desktop: the cache folder ");
  ASSERT_EQ(said.size(), 1u) << program_output();
  EXPECT_NE(said[0].find((profile_dir() / "cache").string()), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("the GL shader disk cache is off for this run"), std::string::npos)
      << said[0];
  // Without XDG_RUNTIME_DIR (as here) runtime files would go to the full cache folder too.
  auto runtime = output_lines_starting("cuspira-desktop: XDG_RUNTIME_DIR is not set");
  EXPECT_EQ(runtime.size(), 1u) << program_output();
  // The window stays up and the program ends normally when closed.
  auto status = close_and_wait();
  ASSERT_TRUE(status) << program_output();
  EXPECT_TRUE(status->exited && status->code == 0) << status->describe();
}

TEST_F(EnvironmentE2e, ReadOnlyDataFolderShowsTheNoticeAndTheWebApp) {
  ASSERT_NO_FATAL_FAILURE(start_standin("basic"));
  fs::create_directories(data_folder());
  use_mounts("read-only-data", read_only("XDG_DATA_HOME"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  expect_storage_notice("is read-only (Read-only file system)", "notice-read-only");
}

TEST_F(EnvironmentE2e, FullDataFolderShowsTheNoticeAndTheWebApp) {
  ASSERT_NO_FATAL_FAILURE(start_standin("basic"));
  use_mounts("full-data", full_filesystem_on("XDG_DATA_HOME"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  expect_storage_notice("is full (No space left on device)", "notice-full");
}

// The data folder fills up while the program runs: within one probe interval (30 s) the
// window shows the notice and one line names the folder, once.
TEST_F(EnvironmentE2e, DataFolderFillingUpWhileRunningShowsTheNoticeOnce) {
  ASSERT_NO_FATAL_FAILURE(start_standin("basic"));
  use_mounts("small-data", kSmallDataFolder);
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto window = wait_for_window();
  ASSERT_TRUE(window) << program_output();
  ASSERT_TRUE(wait_for_report("loaded")) << program_output();
  EXPECT_TRUE(output_lines_starting("cuspira-desktop: ").empty()) << program_output();
  auto before = settled_window(window->id);
  ASSERT_TRUE(before);
  EXPECT_LT(before->height - 900, kChromeWithNotice);
  const fs::path filler = fill_data_folder();
  EXPECT_GT(fs::file_size(filler), 8u * 1024 * 1024) << "the filler did not fill the folder";
  ASSERT_TRUE(wait_for_output("cuspira-desktop: the data folder ", std::chrono::seconds(45)))
      << program_output();
  // The bar takes its room from the page (the page reports its smaller viewport) or
  // the window grows by it.
  auto shown = poll_until<bool>(std::chrono::seconds(15), [&]() -> std::optional<bool> {
    if (notice_bar_shown()) return true;
    return std::nullopt;
  });
  EXPECT_TRUE(shown) << "no notice bar above the web view";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  screenshot(window->id, "notice-while-running");
  auto said = output_lines_starting("cuspira-desktop: the data folder ");
  ASSERT_EQ(said.size(), 1u) << program_output();
  EXPECT_NE(said[0].find(data_folder().string() + " is full"), std::string::npos) << said[0];
  auto status = close_and_wait();
  ASSERT_TRUE(status) << program_output();
  EXPECT_TRUE(status->exited && status->code == 0) << status->describe();
}

// The page keeps storing while the data folder fills up: the first write the engine
// cannot make brings the notice at once (long before the next probe of the folder), and
// standard error gets one line per kind of failure instead of one per failed write.
TEST_F(EnvironmentE2e, DataFolderFillingUpUnderThePagesWritesShowsTheNoticeAtTheFirstFailure) {
  ASSERT_NO_FATAL_FAILURE(start_standin("storage-writes"));
  use_mounts("small-data", kSmallDataFolder);
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto window = wait_for_window();
  ASSERT_TRUE(window) << program_output();
  ASSERT_TRUE(wait_for_report("loaded")) << program_output();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_TRUE(output_lines_starting("cuspira-desktop: ").empty()) << program_output();
  const auto filled = std::chrono::steady_clock::now();
  fill_data_folder();
  ASSERT_TRUE(wait_for_output("cuspira-desktop: the data folder ", std::chrono::seconds(45)))
      << program_output();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - filled);
  std::cout << "notice " << took.count() << " ms after the folder filled up\n";
  // The folder is probed every 30 s; the engine's first failed write comes within the
  // page's next few writes.
  EXPECT_LT(took, std::chrono::seconds(10));
  // Ten more seconds of writes that all fail.
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const std::string output = program_output();
  // Lines holding `words`: the program's own (`own`) or the engine's.
  auto count = [&](std::string_view words, bool own) {
    std::size_t n = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(words) == std::string::npos) continue;
      if ((line.rfind("cuspira-desktop: ", 0) == 0) == own) ++n;
    }
    return n;
  };
  EXPECT_EQ(count("cuspira-desktop: the data folder ", true), 1u) << output;
  EXPECT_EQ(count("database or disk is full", false), 1u) << output;
  EXPECT_LE(count("No space left on device", false), 1u) << output;
  ASSERT_EQ(x().visible_windows(program().pid()).size(), 1u);
  EXPECT_TRUE(notice_bar_shown()) << "no notice bar above the web view";
  auto status = close_and_wait();
  ASSERT_TRUE(status) << program_output();
  EXPECT_TRUE(status->exited && status->code == 0) << status->describe();
}

// The running instance is stopped (as a hung one would be) and the user clicks a cuspira:
// link: the new launch asks within a few seconds, the user chooses to close the running
// instance, the new launch takes over and its page gets the link.
TEST_F(EnvironmentE2e, LinkGivenWhileTheRunningInstanceIsStoppedReachesThePage) {
  ASSERT_NO_FATAL_FAILURE(start_standin("deeplink-listen"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  ASSERT_TRUE(wait_for_window());
  ASSERT_TRUE(wait_for_report("dl-ready")) << "the page never subscribed";
  const pid_t first = program().pid();
  ASSERT_EQ(kill(first, SIGSTOP), 0);

  const std::string link = "cuspira://auth/callback?code=7";
  const auto started = std::chrono::steady_clock::now();
  auto spawned = ChildProcess::spawn({program_path(), link}, program_environment(),
                                     (run_dir() / "second.out").string());
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  ChildProcess second = std::move(spawned).value();
  auto dialog =
      poll_until<WindowInfo>(std::chrono::seconds(15), [&]() -> std::optional<WindowInfo> {
        for (const auto& w : x().visible_windows(second.pid())) {
          if (w.title == "Cuspira is not responding") return w;
        }
        return std::nullopt;
      });
  if (!dialog) kill(first, SIGCONT);
  ASSERT_TRUE(dialog) << "no dialog from the second launch";
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  screenshot(dialog->id, "not-responding");
  // "Close It and Start Afresh" is the last button, at the bottom right.
  ASSERT_TRUE(x().click(dialog->x + dialog->width - 40, dialog->y + dialog->height - 36).ok());

  // The first instance was ended by the id the bus reported for it.
  auto ended = program().wait_for_exit(std::chrono::seconds(10));
  ASSERT_TRUE(ended) << "the stopped instance was not ended";
  EXPECT_FALSE(ended->exited) << ended->describe();
  EXPECT_EQ(ended->signal, SIGKILL);
  std::ifstream second_output(run_dir() / "second.out");
  const std::string said((std::istreambuf_iterator<char>(second_output)), {});
  EXPECT_NE(said.find("ended the running instance (process " + std::to_string(first) + ")"),
            std::string::npos)
      << said;
  // The second launch is the program now: its window shows, its page gets the link.
  auto window = poll_until<WindowInfo>(kWait, [&]() -> std::optional<WindowInfo> {
    for (const auto& w : x().visible_windows(second.pid())) {
      if (w.title == "Cuspira") return w;
    }
    return std::nullopt;
  });
  ASSERT_TRUE(window) << "the second launch shows no window";
  // A launch that starts the program with a link opens the window on the mapped address.
  auto callback = poll_until<nlohmann::json>(kWait, [&]() -> std::optional<nlohmann::json> {
    auto found = requests_for("app.cuspira.localhost", "/auth/callback");
    if (found.empty()) return std::nullopt;
    return found.front();
  });
  ASSERT_TRUE(callback) << "the link never reached the window";
  EXPECT_EQ(callback->value("query", ""), "code=7");
  ASSERT_TRUE(x().request_close(window->id).ok());
  auto status = second.wait_for_exit(kWait);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited && status->code == 0) << status->describe();
}

// Nothing is said and nothing changed when the machine is as it should be.
TEST_F(EnvironmentE2e, SoundMachineSaysNothing) {
  // The test's own machine must be sound: room for a shader cache in the profile.
  if (fs::space(profile_dir()).available < 128ull * 1024 * 1024) {
    GTEST_SKIP() << "less than 128 MiB free for the test's profile";
  }
  ASSERT_NO_FATAL_FAILURE(start_standin("basic"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto loaded = wait_for_report("loaded");
  ASSERT_TRUE(loaded) << program_output();
  EXPECT_EQ((*loaded)["report"].value("innerHeight", 0), 900);
  auto window = wait_for_window();
  ASSERT_TRUE(window);
  auto settled = settled_window(window->id);
  ASSERT_TRUE(settled);
  EXPECT_LT(settled->height - 900, kChromeWithNotice) << "a notice bar showed";
  EXPECT_TRUE(output_lines_starting("cuspira-desktop: ").empty()) << program_output();
  EXPECT_TRUE(close_and_wait());
}

}  // namespace
}  // namespace cuspira::e2e
