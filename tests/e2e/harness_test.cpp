// The harness's own pieces that run without a display: the stand-in's routing and
// the launcher stub's record of its arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/standin_routes.h"

namespace cuspira::e2e {
namespace {

namespace fs = std::filesystem;

// The header is the raw Host value as a client sends it; host is the name expected from it, empty
// when the value gives no usable name.
struct HostRow {
  const char* name;
  const char* header;
  const char* host;
  HostRole role;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in messages instead
// of the struct's raw bytes.
void PrintTo(const HostRow& row, std::ostream* os) { *os << row.name; }

class StandinHost : public testing::TestWithParam<HostRow> {};

// The role is asked of the cleaned name, not of the raw header, so a port or upper case cannot
// change it: "APP.Cuspira.LOCALHOST" first becomes "app.cuspira.localhost" and then gives kApp.
TEST_P(StandinHost, NameAndRole) {
  EXPECT_EQ(host_name(GetParam().header), GetParam().host);
  EXPECT_EQ(host_role(host_name(GetParam().header)), GetParam().role);
}

// The port, letter case and one trailing dot are dropped before the name is judged. A subdomain of
// the app's host does not count as the app, and a value without a usable name gives the empty
// name, whose role is kOther. Row names become part of the test names, so they must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Hosts, StandinHost,
    testing::Values(
        HostRow{"App", "app.cuspira.localhost", "app.cuspira.localhost", HostRole::kApp},
        HostRow{"AppWithPort", "app.cuspira.localhost:8080", "app.cuspira.localhost",
                HostRole::kApp},
        HostRow{"AppUpperCase", "APP.Cuspira.LOCALHOST", "app.cuspira.localhost", HostRole::kApp},
        HostRow{"AppTrailingDot", "app.cuspira.localhost.", "app.cuspira.localhost",
                HostRole::kApp},
        HostRow{"LookupVariantApp", "app.cuspira.test", "app.cuspira.test", HostRole::kApp},
        HostRow{"AppSubdomainIsOther", "x.app.cuspira.localhost", "x.app.cuspira.localhost",
                HostRole::kOther},
        HostRow{"Updates", "updates.cuspira-releases.localhost",
                "updates.cuspira-releases.localhost", HostRole::kUpdates},
        HostRow{"IdentityProvider", "accounts.google.localhost", "accounts.google.localhost",
                HostRole::kOther},
        HostRow{"Ipv6Literal", "[::1]:80", "", HostRole::kOther},
        HostRow{"Garbage", "a/b", "", HostRole::kOther},
        HostRow{"Empty", "", "", HostRole::kOther}),
    [](const auto& info) { return std::string(info.param.name); });

struct PathRow {
  const char* name;
  const char* path;
  const char* file;  // nullptr: refused
};

void PrintTo(const PathRow& row, std::ostream* os) { *os << row.name; }

class StandinPath : public testing::TestWithParam<PathRow> {};

// An empty result means the path is refused. A path that is accepted comes back relative to the
// page folder, without its leading slash.
TEST_P(StandinPath, MapsOnlyIntoThePageFolder) {
  auto file = page_file(GetParam().path);
  if (GetParam().file == nullptr) {
    // The message is evaluated only when the check fails, which is when there is a value to
    // dereference.
    EXPECT_FALSE(file.has_value()) << *file;
  } else {
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(*file, GetParam().file);
  }
}

// A path that ends in a slash names the index page of that folder, so "/docs/" gives
// "docs/index.html". The refused rows include a percent-encoded ".." and a path with no leading
// slash, neither of which is repaired into a usable one.
INSTANTIATE_TEST_SUITE_P(Paths, StandinPath,
                         testing::Values(PathRow{"Page", "/basic.html", "basic.html"},
                                         PathRow{"Nested", "/a/b.js", "a/b.js"},
                                         PathRow{"Root", "/", "index.html"},
                                         PathRow{"Folder", "/docs/", "docs/index.html"},
                                         PathRow{"DotDot", "/../etc/passwd", nullptr},
                                         PathRow{"DotDotInside", "/a/../../x", nullptr},
                                         PathRow{"Hidden", "/.git/config", nullptr},
                                         PathRow{"DoubleSlash", "//etc/passwd", nullptr},
                                         PathRow{"Backslash", "/a\\..\\b", nullptr},
                                         PathRow{"Encoded", "/%2e%2e/x", nullptr},
                                         PathRow{"NoLeadingSlash", "basic.html", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// The args and text lists must have the same length, because the test walks them with one index.
struct LauncherRow {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> text;  // the "args" form: invalid UTF-8 bytes become U+FFFD
  const char* status_env;         // nullptr: unset
  int expected_status;
};

void PrintTo(const LauncherRow& row, std::ostream* os) { *os << row.name; }

class LauncherStub : public testing::TestWithParam<LauncherRow> {};

// Two lowercase digits per byte, high half first: byte 0xC3 gives 12 and 3, so "c3". The loop
// variable is unsigned because a negative char would index outside the digits. An empty string
// gives an empty string.
std::string hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST_P(LauncherStub, RecordsEveryArgumentExactlyAndExitsWithTheStatus) {
  const LauncherRow& row = GetParam();
  // The process id keeps test processes that run at the same time apart. Rows run within one
  // process share the folder.
  const fs::path dir = fs::temp_directory_path() / ("cuspira-stub-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path log = dir / "log.jsonl";
  // A failed ASSERT leaves the test before the folder is removed at the end, so a log from an
  // earlier row may still be here and would upset the line count. Removing a file that does not
  // exist is no error.
  fs::remove(log);
  Environment env = Environment::current();
  env.set("CUSPIRA_E2E_LAUNCHER_LOG", log.string());
  // Cleared first, so a value inherited from the caller's environment cannot decide the exit
  // status of rows that leave it unset.
  env.unset("CUSPIRA_E2E_LAUNCHER_STATUS");
  if (row.status_env != nullptr) env.set("CUSPIRA_E2E_LAUNCHER_STATUS", row.status_env);
  // The stub's own path goes first, as the program to run. The counts below are compared with the
  // row's arguments alone, so the record must leave that path out.
  std::vector<std::string> argv = {CUSPIRA_E2E_LAUNCHER_STUB};
  argv.insert(argv.end(), row.args.begin(), row.args.end());

  for (int run = 0; run < 2; ++run) {  // appends, one line per call
    auto child = ChildProcess::spawn(argv, env, (dir / "out").string());
    ASSERT_TRUE(child.ok()) << child.error();
    auto status = child->wait_for_exit(std::chrono::seconds(10));
    // An empty status means the stub did not end within ten seconds; the second half rules out an
    // end by signal, where the exit code would mean nothing.
    ASSERT_TRUE(status && status->exited);
    EXPECT_EQ(status->code, row.expected_status);
  }
  auto lines = read_json_lines(log);
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    // Both sizes are checked before the loop indexes into the lists. This is also the whole check
    // for NoArguments, whose loop never runs.
    ASSERT_EQ(line["hex"].size(), row.args.size());
    ASSERT_EQ(line["args"].size(), row.args.size());
    for (std::size_t i = 0; i < row.args.size(); ++i) {
      // The hex form proves the bytes arrived unchanged, which the text form cannot do once
      // invalid bytes have been replaced.
      EXPECT_EQ(line["hex"][i], hex(row.args[i]));
      EXPECT_EQ(line["args"][i], row.text[i]);
    }
  }
  fs::remove_all(dir);
}

// In InvalidUtf8 each bad byte becomes its own U+FFFD, written EF BF BD: "\xed\xa0\x80" gives
// three of them, and "\xff\xfex" gives two followed by the x. NoArguments expects empty lists,
// while EmptyArgument expects lists holding one empty string. A status that is not a number, such
// as "nope", must end in exit code 0.
INSTANTIATE_TEST_SUITE_P(
    Calls, LauncherStub,
    testing::Values(
        LauncherRow{"OneUrl",
                    {"http://partner.localhost/a?b=c#d"},
                    {"http://partner.localhost/a?b=c#d"},
                    nullptr,
                    0},
        LauncherRow{"SpacesAndQuotes", {"a b \"c\" \\d 'e'"}, {"a b \"c\" \\d 'e'"}, nullptr, 0},
        LauncherRow{"ControlAndUtf8",
                    {"tab\there\nnewline\x7f", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x8c\x99"},
                    {"tab\there\nnewline\x7f", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x8c\x99"},
                    nullptr,
                    0},
        LauncherRow{"InvalidUtf8",
                    {"\xff\xfex", "\xed\xa0\x80", "\xc0\xaf"},
                    {"\xef\xbf\xbd\xef\xbf\xbdx", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd",
                     "\xef\xbf\xbd\xef\xbf\xbd"},
                    nullptr,
                    0},
        LauncherRow{"NoArguments", {}, {}, nullptr, 0},
        LauncherRow{"EmptyArgument", {""}, {""}, nullptr, 0},
        LauncherRow{"StatusFromEnvironment", {"mailto:x@y"}, {"mailto:x@y"}, "3", 3},
        LauncherRow{"BadStatusMeansZero", {"x"}, {"x"}, "nope", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cuspira::e2e
