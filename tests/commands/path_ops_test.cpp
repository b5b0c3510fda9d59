// Path arithmetic and folder lookup of the "path" command group.
#include "shell/commands/path_ops.h"

#include <gtest/gtest.h>

#include <map>

namespace casement::paths {
namespace {

struct TextRow {
  const char* name;
  const char* input;
  const char* expected;
};
void PrintTo(const TextRow& row, std::ostream* os) { *os << row.name; }

class Normalize : public testing::TestWithParam<TextRow> {};
TEST_P(Normalize, Collapses) { EXPECT_EQ(normalize(GetParam().input), GetParam().expected); }
// A ".." removes the segment before it: in a/../.. the first one cancels a and the second has
// nothing left, so it stays, while above the root of /a/../../b it is dropped. A trailing slash
// survives, even when the rest cancels to ./, but a final dot segment leaves none. Segments such
// as ... and ..b are ordinary names.
INSTANTIATE_TEST_SUITE_P(Rows, Normalize,
                         testing::Values(TextRow{"empty", "", "."}, TextRow{"root", "/", "/"},
                                         TextRow{"double_root", "//a", "/a"},
                                         TextRow{"many_slashes", "a//b///c", "a/b/c"},
                                         TextRow{"up_past_start", "a/../..", ".."},
                                         TextRow{"up_past_root", "/a/../../b", "/b"},
                                         TextRow{"keeps_trailing", "a/b/", "a/b/"},
                                         TextRow{"dot_segments", "./a/./b/.", "a/b"},
                                         TextRow{"only_dot", ".", "."},
                                         TextRow{"cancelled_with_slash", "a/../", "./"},
                                         TextRow{"leading_ups_kept", "../../a/../b", "../../b"},
                                         TextRow{"dots_in_names", "a/.../..b/c.", "a/.../..b/c."}),
                         [](const auto& info) { return std::string(info.param.name); });

class Dirname : public testing::TestWithParam<TextRow> {};
TEST_P(Dirname, Parent) { EXPECT_EQ(dirname(GetParam().input), GetParam().expected); }
// A trailing slash is ignored before the last segment is cut, so /a/b/ gives /a and not /a/b.
// Slashes left at the cut go too, so a//b gives a. A path with no parent part gives ".", and the
// root is its own parent.
INSTANTIATE_TEST_SUITE_P(
    Rows, Dirname,
    testing::Values(TextRow{"empty", "", "."}, TextRow{"root", "/", "/"},
                    TextRow{"double_root_child", "//a", "/"}, TextRow{"root_child", "/a", "/"},
                    TextRow{"name_only", "a", "."}, TextRow{"trailing", "/a/b/", "/a"},
                    TextRow{"inner_slashes", "a//b", "a"}, TextRow{"relative", "a/b/c.txt", "a/b"},
                    TextRow{"dot", ".", "."}),
    [](const auto& info) { return std::string(info.param.name); });

struct BaseRow {
  const char* name;
  const char* input;
  const char* ext;
  const char* expected;
};
void PrintTo(const BaseRow& row, std::ostream* os) { *os << row.name; }

class Basename : public testing::TestWithParam<BaseRow> {};
TEST_P(Basename, LastSegment) {
  EXPECT_EQ(basename(GetParam().input, GetParam().ext), GetParam().expected);
}
// The extension is a plain suffix, matched without regard to a dot: txt turns btxt into b. It is
// left on when it would take the whole name, so .txt stays .txt. The root has no last segment and
// gives an empty text, unlike dirname, which gives the root.
INSTANTIATE_TEST_SUITE_P(Rows, Basename,
                         testing::Values(BaseRow{"empty", "", "", ""}, BaseRow{"root", "/", "", ""},
                                         BaseRow{"double_root", "//", "", ""},
                                         BaseRow{"plain", "/a/b.txt", "", "b.txt"},
                                         BaseRow{"trailing", "/a/b/", "", "b"},
                                         BaseRow{"strips_ext", "/a/b.txt", ".txt", "b"},
                                         BaseRow{"ext_not_at_end", "/a/b.txt", ".md", "b.txt"},
                                         BaseRow{"ext_is_whole_name", "/a/.txt", ".txt", ".txt"},
                                         BaseRow{"ext_without_dot", "/a/btxt", "txt", "b"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ExtRow {
  const char* name;
  const char* input;
  // Nothing means the name has no extension; an empty text means it ends in a dot, as in "b.".
  std::optional<std::string> expected;
};
void PrintTo(const ExtRow& row, std::ostream* os) { *os << row.name; }

class Extension : public testing::TestWithParam<ExtRow> {};
TEST_P(Extension, AfterLastDot) { EXPECT_EQ(extension(GetParam().input), GetParam().expected); }
// Just the last segment counts, so the dot in /a.d/b is not seen, and a trailing slash is passed
// over, so a/b.js/ gives js. A dot that opens the name, as in .bashrc, starts no extension, and
// neither do the dots of "." and "..".
INSTANTIATE_TEST_SUITE_P(
    Rows, Extension,
    testing::Values(ExtRow{"simple", "/a/b.html", "html"}, ExtRow{"last_dot", "a.tar.gz", "gz"},
                    ExtRow{"none", "/a/b", std::nullopt},
                    ExtRow{"hidden", "/a/.bashrc", std::nullopt},
                    ExtRow{"dot_dir_only", "/a.d/b", std::nullopt},
                    ExtRow{"trailing_dot", "b.", ""}, ExtRow{"trailing_slash", "a/b.js/", "js"},
                    ExtRow{"dot", ".", std::nullopt}, ExtRow{"dotdot", "a/..", std::nullopt},
                    ExtRow{"empty", "", std::nullopt}, ExtRow{"root", "/", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct ListRow {
  const char* name;
  std::vector<std::string> parts;
  const char* expected;
};
void PrintTo(const ListRow& row, std::ostream* os) { *os << row.name; }

class Join : public testing::TestWithParam<ListRow> {};
TEST_P(Join, JoinsAndNormalizes) { EXPECT_EQ(join(GetParam().parts), GetParam().expected); }
// Empty parts are skipped; otherwise a leading one would put a slash in front and make the result
// absolute. With no part left the result is ".". A later /b does not start afresh but is appended,
// giving a/b. Joining a/b with ../../.. cancels both names and keeps the third step as "..".
INSTANTIATE_TEST_SUITE_P(Rows, Join,
                         testing::Values(ListRow{"none", {}, "."},
                                         ListRow{"only_empty", {"", ""}, "."},
                                         ListRow{"simple", {"/a", "b", "c.txt"}, "/a/b/c.txt"},
                                         ListRow{"absolute_later_part_appends", {"a", "/b"}, "a/b"},
                                         ListRow{"ups", {"a/b", "../../.."}, ".."},
                                         ListRow{"trailing_kept", {"a", "b/"}, "a/b/"},
                                         ListRow{"empty_parts_skipped", {"", "a", "", "b"}, "a/b"}),
                         [](const auto& info) { return std::string(info.param.name); });

class Resolve : public testing::TestWithParam<ListRow> {};
TEST_P(Resolve, AgainstWorkingFolder) {
  EXPECT_EQ(resolve(GetParam().parts, "/work/dir"), GetParam().expected);
}
// The last absolute part discards what came before it, so /x, /y, z gives /y/z, and the working
// folder counts just when no part is absolute. Steps above the root are dropped: ../.. from
// /work/dir ends at /, and /../.. does too. Unlike join, a trailing slash is dropped.
INSTANTIATE_TEST_SUITE_P(Rows, Resolve,
                         testing::Values(ListRow{"none", {}, "/work/dir"},
                                         ListRow{"relative", {"a", "b"}, "/work/dir/a/b"},
                                         ListRow{"last_absolute_wins", {"/x", "/y", "z"}, "/y/z"},
                                         ListRow{"up_from_cwd", {"../.."}, "/"},
                                         ListRow{"past_root", {"/../.."}, "/"},
                                         ListRow{"trailing_dropped", {"/a/b/"}, "/a/b"},
                                         ListRow{"empty_parts", {"", "/a", ""}, "/a"},
                                         ListRow{"root", {"/"}, "/"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IsAbsolute, OnlyLeadingSlash) {
  EXPECT_TRUE(is_absolute("/"));
  EXPECT_TRUE(is_absolute("//a"));
  EXPECT_FALSE(is_absolute(""));
  EXPECT_FALSE(is_absolute("a/b"));
  EXPECT_FALSE(is_absolute("./a"));
}

// Folder lookup over a fixed environment and user folder list.
using Env = std::map<std::string, std::string, std::less<>>;

FolderContext context_for(Env env, std::optional<std::string> user_dirs) {
  FolderContext context;
  // Both functions capture their data by value, so the returned context stays usable after this
  // call's arguments are gone.
  context.env = [env](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  context.read_file = [user_dirs](const std::string& path) -> std::optional<std::string> {
    // The list is readable at two places: under XDG_CONFIG_HOME of the full environment, and under
    // the .config default of the bare one. A lookup that builds another path reads nothing and
    // gets the default names, which the Schreibtisch rows would show.
    if (path != "/cfg/user-dirs.dirs" && path != "/home/u/.config/user-dirs.dirs") {
      return std::nullopt;
    }
    return user_dirs;
  };
  context.bundle_identifier = "localhost.cuspira.desktop";
  return context;
}

// The slash that ends /data/ must not double when the identifier is appended, and must be gone
// when the folder is returned alone, as /data.
const Env kFullEnv = {{"HOME", "/home/u"},
                      {"XDG_DATA_HOME", "/data/"},
                      {"XDG_CONFIG_HOME", "/cfg"},
                      {"XDG_CACHE_HOME", "/cache"},
                      {"XDG_STATE_HOME", "/state"},
                      {"TMPDIR", "/var/tmp"},
                      {"XDG_RUNTIME_DIR", "/run/user/1"}};
// Relative XDG values count as unset, so these entries must lead to the same defaults as missing
// ones, such as /home/u/.local/share.
const Env kBareEnv = {{"HOME", "/home/u/"},
                      {"XDG_DATA_HOME", "relative/ignored"},
                      {"XDG_STATE_HOME", "relative/ignored"}};
// One entry starts at $HOME, one is absolute with a trailing slash, and one lacks quotes and so
// must be ignored. Folders not listed, such as documents, get their default name.
constexpr const char* kUserDirs =
    "# written by the session\n"
    "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
    "XDG_DOWNLOAD_DIR=\"/mnt/dl/\"\n"
    "XDG_MUSIC_DIR=Music-unquoted\n";

struct FolderRow {
  const char* name;
  const Env* env;
  int directory;
  std::string expected;  // starts with "error: " for an error text
};
void PrintTo(const FolderRow& row, std::ostream* os) { *os << row.name; }

class Folders : public testing::TestWithParam<FolderRow> {};
TEST_P(Folders, Resolve) {
  auto result = base_directory(GetParam().directory, context_for(*GetParam().env, kUserDirs));
  EXPECT_EQ(result ? *result : "error: " + result.error(), GetParam().expected);
}
// Number 14 joins the data folder and the identifier; 17 adds logs after the identifier under the
// state folder. With the bare environment, 18 needs the default config folder to find the list,
// then puts /home/u for $HOME without a doubled slash. Temp has the default /tmp, but the runtime
// folder has none and gives an error. The accepted numbers are 1 to 23, so 0 and 24 test both
// sides.
INSTANTIATE_TEST_SUITE_P(
    Rows, Folders,
    testing::Values(
        FolderRow{"app_data", &kFullEnv, 14, "/data/localhost.cuspira.desktop"},
        FolderRow{"app_local_data", &kFullEnv, 15, "/data/localhost.cuspira.desktop"},
        FolderRow{"app_config", &kFullEnv, 13, "/cfg/localhost.cuspira.desktop"},
        FolderRow{"app_cache", &kFullEnv, 16, "/cache/localhost.cuspira.desktop"},
        FolderRow{"app_log", &kFullEnv, 17, "/state/localhost.cuspira.desktop/logs"},
        FolderRow{"data", &kFullEnv, 4, "/data"}, FolderRow{"config", &kFullEnv, 3, "/cfg"},
        FolderRow{"cache", &kFullEnv, 2, "/cache"}, FolderRow{"home", &kFullEnv, 21, "/home/u"},
        FolderRow{"temp", &kFullEnv, 12, "/var/tmp"},
        FolderRow{"runtime", &kFullEnv, 22, "/run/user/1"},
        FolderRow{"desktop_from_list", &kFullEnv, 18, "/home/u/Schreibtisch"},
        FolderRow{"download_absolute_in_list", &kFullEnv, 7, "/mnt/dl"},
        FolderRow{"music_malformed_entry_falls_back", &kFullEnv, 1, "/home/u/Music"},
        FolderRow{"documents_default", &kFullEnv, 6, "/home/u/Documents"},
        FolderRow{"bare_app_data_defaults", &kBareEnv, 14,
                  "/home/u/.local/share/localhost.cuspira.desktop"},
        FolderRow{"bare_config_default", &kBareEnv, 3, "/home/u/.config"},
        FolderRow{"bare_app_log_defaults", &kBareEnv, 17,
                  "/home/u/.local/state/localhost.cuspira.desktop/logs"},
        FolderRow{"bare_desktop_list_under_default_config", &kBareEnv, 18, "/home/u/Schreibtisch"},
        FolderRow{"bare_temp", &kBareEnv, 12, "/tmp"},
        FolderRow{"bare_runtime", &kBareEnv, 22,
                  "error: the runtime folder is unknown: XDG_RUNTIME_DIR is not set"},
        FolderRow{"resource", &kFullEnv, 11,
                  "error: the resource folder is unknown: the program ships no resources"},
        FolderRow{"zero", &kFullEnv, 0,
                  "error: unknown directory 0: expected a number from 1 to 23"},
        FolderRow{"too_big", &kFullEnv, 24,
                  "error: unknown directory 24: expected a number from 1 to 23"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Folders, NoHomeIsAnError) {
  // A missing, an empty and a relative HOME must give the same error, so no path is built on a
  // relative base.
  for (const Env& env : {Env{}, Env{{"HOME", ""}}, Env{{"HOME", "rel"}}}) {
    auto result = base_directory(21, context_for(env, std::nullopt));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the home folder is unknown: HOME is not set to an absolute path");
  }
}

TEST(Folders, UnreadableListFallsBackToDefaults) {
  // The full environment is used with no list, so the desktop folder goes from the listed
  // Schreibtisch to the default Desktop; a failed read is not an error.
  auto result = base_directory(18, context_for(kFullEnv, std::nullopt));
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, "/home/u/Desktop");
}

}  // namespace
}  // namespace casement::paths
