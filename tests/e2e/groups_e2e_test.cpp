// The "app" and "path" command groups as the web app's page reaches them in the real
// window: identity answers, listener arguments, the application's folders named after
// its identifier under the test profile, and path arithmetic with its error texts.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/version.h"
#include "tests/e2e/e2e_fixture.h"

namespace cuspira::e2e {
namespace {

using nlohmann::json;

// The identifier rows expect this text as the answer, and the folder rows expect it as the folder
// name under the profile's data, config, cache and state folders.
constexpr std::string_view kIdentifier = "localhost.cuspira.desktop";

class GroupsE2e : public DesktopE2eTest {};

// The page calls the commands on its own and sends one report, whose results hold each answer
// under a name. The expected values are worked out here first, from the same profile folders the
// program is started with, and then compared by name.
TEST_F(GroupsE2e, AppAndPathCommandsAnswerThePage) {
  const std::filesystem::path& profile = profile_dir();
  const std::string home = (profile / "home").string();
  const std::string data = (profile / "data").string();
  const std::string config = (profile / "config").string();
  const std::string cache = (profile / "cache").string();
  const std::string state = (profile / "state").string();
  {
    // Must be written before the program starts. The inner block closes the stream, so the line is
    // on disk by then. The program's HOME is the profile's home folder, so the download row
    // expects home/Fetched, while desktop has no entry here and is expected at home/Desktop.
    std::ofstream dirs(profile / "config" / "user-dirs.dirs");
    dirs << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
  }
  // The expected folder follows the test's own TMPDIR when that is an absolute path, in normal
  // form: "/var/./tmp" becomes "/var/tmp". Unset, empty or relative values fall back to /tmp.
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string temp = tmpdir && tmpdir[0] == '/'
                               ? std::filesystem::path(tmpdir).lexically_normal().string()
                               : "/tmp";
  // The resolveRelative row expects a relative path to be resolved against this folder, so the
  // program has to run in the test's working directory.
  const std::string cwd = std::filesystem::current_path().string();
  const std::string app_data = data + "/" + std::string(kIdentifier);
  // The log folder sits under the state folder and has a further level, logs, which the other
  // application folders lack.
  const std::string app_log = state + "/" + std::string(kIdentifier) + "/logs";

  start_standin("groups-app-path");
  start_program();
  auto report = wait_for_report("groups-app-path");
  ASSERT_TRUE(report) << "no report";
  // A reference into the report, which must stay alive until the last comparison. The JSON is
  // const, so looking up a key inserts nothing and needs the key to be present.
  const json& page = (*report)["report"];
  ASSERT_FALSE(page.contains("thrown")) << page.dump();
  const json& results = page["results"];

  struct Row {
    const char* name;
    json expected;
  };
  // Each row holds the whole answer, so error texts must match to the letter: normalizeMissing
  // expects "invalid args `path` for command `normalize`: missing required key path". The rows
  // starting with lib repeat the answers of their plain namesakes, except libTitle, which has
  // none. A new row needs a result of the same name in the page's report.
  const Row rows[] = {
      {"version", ok(std::string(config::kProjectVersion))},
      {"name", ok("Cuspira")},
      {"shellVersion", ok("1.0.0")},
      {"identifier", ok(kIdentifier)},
      {"bundleType", ok(nullptr)},
      {"multipleWindows", ok(true)},
      {"register", ok(nullptr)},
      {"registerBadHandler",
       failed(bad_args("handler", "register_listener",
                       "expected a channel argument of the form __CHANNEL__:<id>"))},
      {"registerBadEvent",
       failed(bad_args("event", "register_listener",
                       "Event name must include only alphanumeric characters, `-`, `/`, `:` "
                       "and `_`."))},
      {"registerNoEvent",
       failed(bad_args("event", "register_listener", "missing required key event"))},
      {"remove", ok(nullptr)},
      {"removeById", ok(nullptr)},
      {"appData", ok(app_data)},
      {"appConfig", ok(config + "/" + std::string(kIdentifier))},
      {"appCache", ok(cache + "/" + std::string(kIdentifier))},
      {"appLocalData", ok(app_data)},
      {"appLog", ok(app_log)},
      {"appDataJoined", ok(app_data + "/db/x.json")},
      {"home", ok(home)},
      {"desktop", ok(home + "/Desktop")},
      {"download", ok(home + "/Fetched")},
      {"temp", ok(temp)},
      {"unknownDirectory", failed("unknown directory 99: expected a number from 1 to 23")},
      {"hugeDirectory", failed("unknown directory 1000000000000: expected a number from 1 to 23")},
      {"directoryAsText",
       failed(bad_args("directory", "resolve_directory", "expected an integer, found a string"))},
      {"resolveAbsolute", ok("/a/c/d")},
      {"resolveRelative", ok(std::filesystem::path(cwd + "/x/y").lexically_normal().string())},
      {"resolveNotList",
       failed(bad_args("paths", "resolve", "expected an array of strings, found a string"))},
      {"normalize", ok("/a/c")},
      {"normalizeEmpty", ok(".")},
      {"normalizeMissing", failed(bad_args("path", "normalize", "missing required key path"))},
      {"join", ok("a/c.txt")},
      {"dirname", ok("/a/b")},
      {"dirnameRoot", ok("/")},
      {"extname", ok("gz")},
      {"extnameNone", failed("the path `/a/.bashrc` has no extension")},
      {"basename", ok("b.txt")},
      {"basenameExt", ok("b")},
      {"isAbsolute", ok(true)},
      {"isRelative", ok(false)},
      {"isAbsoluteBadType",
       failed(bad_args("path", "is_absolute", "expected a string, found a number"))},
      {"libVersion", ok(std::string(config::kProjectVersion))},
      {"libIdentifier", ok(kIdentifier)},
      {"libRegister", ok(nullptr)},
      {"libAppLog", ok(app_log)},
      {"libAppDataJoined", ok(app_data + "/db/x.json")},
      {"libJoin", ok("a/c.txt")},
      {"libBasenameExt", ok("b")},
      {"libExtnameNone", failed("the path `/a/.bashrc` has no extension")},
      {"libTitle", ok("Cuspira")},
  };
  for (const Row& row : rows) {
    // EXPECT rather than ASSERT, so one wrong answer does not hide the rows after it.
    EXPECT_EQ(results[row.name], row.expected) << row.name;
  }
  // The parentheses keep the commas inside one macro argument. The JSON library reads a list of
  // pairs that start with a string as an object.
  EXPECT_EQ(page["sep"], json({{"sep", "/"}, {"delimiter", ":"}}));
}

}  // namespace
}  // namespace cuspira::e2e
