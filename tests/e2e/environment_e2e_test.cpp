// A hostile machine at start: a session bus address whose socket is gone, a cache folder
// on a full filesystem, a data folder that is full or read-only. The program must still
// show its window and load the web app, say in one line on standard error what it found
// and did, and tell the user in the window when it cannot keep their sign-in.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
  // Saves a picture of window `id` when CUSPIRA_E2E_SCREENSHOTS names a folder (for
  // people; no test reads it).
  void screenshot(std::uint64_t id, const std::string& name) {
    const char* dir = std::getenv("CUSPIRA_E2E_SCREENSHOTS");
    if (!dir) return;
    const std::string command =
        "import -window " + std::to_string(id) + " '" + dir + "/" + name + ".png'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
  // The program's data folder in the test's profile.
  fs::path data_folder() const { return profile_dir() / "data" / std::string(kAppBusName); }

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

// Nothing is said and nothing changed when the machine is as it should be.
TEST_F(EnvironmentE2e, SoundMachineSaysNothing) {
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
