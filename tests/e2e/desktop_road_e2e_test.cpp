// The desktop's road for a sign-in return, from the Debian package on: the package's
// files are extracted into a private root; the desktop's own lookup (xdg-mime, and GIO
// as GNOME does) names the package's entry as the handler of `cuspira:` links; and
// xdg-open, which a browser runs at the end of a sign-in, reaches the running program,
// whose window then loads the web app's callback page.
//
// The package is the build's (target cuspira-deb); the road itself runs the end-to-end
// program through an entry made from the same template, since the package's program
// talks to the real web app.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/standin_routes.h"

namespace cuspira::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The value of `key` in the [Desktop Entry] group of a desktop entry's text.
std::string entry_value(const std::string& entry, const std::string& key) {
  const std::string prefix = "\n" + key + "=";
  const auto at = ("\n" + entry).find(prefix);
  if (at == std::string::npos) return "";
  const auto start = at + prefix.size() - 1;
  return entry.substr(start, entry.find('\n', start) - start);
}

class DesktopRoadE2e : public DesktopE2eTest {
 protected:
  struct Outcome {
    std::optional<ExitStatus> status;
    std::string output;  // standard output and error
    bool ok() const { return status && status->exited && status->code == 0; }
  };

  // Runs `argv` (argv[0] a full path) to its end with `env`; output to `<name>.out`.
  Outcome run(const std::vector<std::string>& argv, const Environment& env,
              const std::string& name) {
    const fs::path output = run_dir() / (name + ".out");
    auto child = ChildProcess::spawn(argv, env, output.string());
    if (!child.ok()) {
      ADD_FAILURE() << child.error();
      return {};
    }
    Outcome outcome;
    outcome.status = child.value().wait_for_exit(kWait);
    outcome.output = read_file(output);
    return outcome;
  }

  // The environment of a bare desktop session whose applications are found only in
  // `data_home` and `data_dirs`: no desktop is named (xdg-utils then take their generic
  // road: xdg-mime and the desktop entries), no user or system defaults
  // (mimeapps.list) are configured.
  Environment desktop_environment(const fs::path& data_home, const fs::path& data_dirs) {
    Environment env = program_environment();
    env.set("XDG_DATA_HOME", data_home.string());
    env.set("XDG_DATA_DIRS", data_dirs.string());
    env.set("XDG_CONFIG_DIRS", (run_dir() / "no-system-config").string());
    env.set("XDG_CURRENT_DESKTOP", "X-Generic");
    for (const char* name : {"DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG", "BROWSER"}) {
      env.unset(name);
    }
    return env;
  }

  // Refreshes the scheme and type cache of an applications folder, as the package's
  // installation does through desktop-file-utils' trigger.
  void update_database(const fs::path& applications, const Environment& env) {
    auto done = run({"/usr/bin/update-desktop-database", applications.string()}, env,
                    "update-desktop-database");
    ASSERT_TRUE(done.ok()) << done.output;
    ASSERT_TRUE(fs::exists(applications / "mimeinfo.cache"));
  }

  // The handler xdg-mime names for the scheme; its output goes to `<name>.out`.
  std::string query_handler(const Environment& env, const std::string& name) {
    auto query =
        run({"/usr/bin/xdg-mime", "query", "default", "x-scheme-handler/cuspira"}, env, name);
    EXPECT_TRUE(query.ok()) << query.output;
    return trimmed(query.output);
  }
};

TEST_F(DesktopRoadE2e, XdgOpenOfASchemeLinkReachesTheRunningProgram) {
  const std::string deb = trimmed(read_file(CUSPIRA_E2E_DEB_PATH_FILE));
  ASSERT_FALSE(deb.empty())
      << "no package: build the target cuspira-deb (" CUSPIRA_E2E_DEB_PATH_FILE " is missing)";
  const fs::path root = run_dir() / "root";
  fs::create_directories(root);
  const Environment plain = program_environment();
  auto extracted = run({"/usr/bin/dpkg-deb", "-x", deb, root.string()}, plain, "extract");
  ASSERT_TRUE(extracted.ok()) << extracted.output;

  // The package's entry, as installed: the production program, handler of the scheme.
  const fs::path system_apps = root / "usr/share/applications";
  const std::string entry = read_file(system_apps / "com.cuspira.desktop.desktop");
  ASSERT_FALSE(entry.empty()) << "the package has no com.cuspira.desktop.desktop";
  EXPECT_EQ(entry_value(entry, "Exec"), "cuspira-desktop %u");
  EXPECT_EQ(entry_value(entry, "MimeType"), "x-scheme-handler/cuspira;");

  const fs::path user_data = run_dir() / "user-data";
  fs::create_directories(user_data / "applications");
  Environment desktop = desktop_environment(user_data, root / "usr/share");
  ASSERT_NO_FATAL_FAILURE(update_database(system_apps, desktop));
  EXPECT_EQ(query_handler(desktop, "query-package"), "com.cuspira.desktop.desktop");
  // GIO (GNOME's lookup) skips entries whose program is not on the PATH; installed, the
  // package's program is.
  Environment installed = desktop;
  const char* path = std::getenv("PATH");
  installed.set("PATH", (root / "usr/bin").string() + ":" + (path != nullptr ? path : "/usr/bin"));
  auto gio = run({"/usr/bin/gio", "mime", "x-scheme-handler/cuspira"}, installed, "gio-mime");
  EXPECT_TRUE(gio.ok()) << gio.output;
  EXPECT_NE(gio.output.find(": com.cuspira.desktop.desktop\n"), std::string::npos)
      << "not the default application: " << gio.output;

  // The end-to-end program's entry, made from the same template, installed for the user
  // (whose entries come before the system's).
  const fs::path e2e_entry = CUSPIRA_E2E_DESKTOP_ENTRY;
  const std::string e2e_text = read_file(e2e_entry);
  EXPECT_EQ(entry_value(e2e_text, "Exec"), program_path() + " %u");
  EXPECT_EQ(entry_value(e2e_text, "MimeType"), "x-scheme-handler/cuspira;");
  fs::copy_file(e2e_entry, user_data / "applications" / e2e_entry.filename());
  ASSERT_NO_FATAL_FAILURE(update_database(user_data / "applications", desktop));
  EXPECT_EQ(query_handler(desktop, "query-user"), e2e_entry.filename().string());

  // The program runs; the browser hands the sign-in's return to the desktop.
  ASSERT_NO_FATAL_FAILURE(start_standin("basic"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  ASSERT_TRUE(wait_for_window());
  ASSERT_TRUE(wait_for_report("loaded"));
  auto opened =
      run({"/usr/bin/xdg-open", "cuspira://auth/callback?code=road-1"}, desktop, "xdg-open");
  ASSERT_TRUE(opened.status) << "xdg-open did not end";
  EXPECT_TRUE(opened.ok()) << opened.status->describe() << "\n" << opened.output;

  // One window still: the second start handed the link over and ended.
  auto callback = poll_until<json>(kWait, [&]() -> std::optional<json> {
    auto found = requests_for(kAppHost, "/auth/callback");
    if (found.empty()) return std::nullopt;
    return found.front();
  });
  ASSERT_TRUE(callback) << "the window never asked for the callback page";
  EXPECT_EQ(callback->value("query", ""), "code=road-1");
  auto landed = wait_for_report("dl-callback");
  ASSERT_TRUE(landed) << "the callback page never reported";
  EXPECT_EQ(landed->at("report").value("href", ""),
            "http://app.cuspira.localhost/auth/callback?code=road-1");
  EXPECT_EQ(program_windows().size(), 1u);
  EXPECT_TRUE(program().running());
  EXPECT_TRUE(launched().empty()) << "the callback page must load in the window";
}

}  // namespace
}  // namespace cuspira::e2e
