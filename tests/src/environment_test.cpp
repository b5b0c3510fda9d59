/*
 * Checks the start-up decisions about the surroundings the program runs in: whether the session
 * bus address still points at real sockets, where the shader cache, data and runtime files go, and
 * what to say when a folder cannot take writes. The functions get their facts as arguments or
 * through lookup callbacks, so the tables can describe a full disk or a missing socket without
 * creating one. Most decisions pair a result with a line of text, and the tests check that the two
 * agree. CacheFolderState is shared by the shader cache and runtime folder checks.
 */
#include "src/environment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace cuspira::environment {
namespace {

// ---- The session bus address --------------------------------------------------------

struct BusRow {
  const char* name;
  std::string address;
  std::set<std::string> existing;  // the socket paths that exist
  // Whether the address has to change. When false, the last two fields stay empty.
  bool acts;
  // The address that remains once dead entries are dropped; no value means nothing usable is left.
  std::optional<std::string> kept;
  // Paths as they are on disk, with percent escapes already decoded, in the order of the address.
  std::vector<std::string> missing;
};

void PrintTo(const BusRow& row, std::ostream* os) { *os << row.name; }

class BusAddressTest : public testing::TestWithParam<BusRow> {};

TEST_P(BusAddressTest, DropsOnlySocketsThatAreGone) {
  const BusRow& row = GetParam();
  std::vector<std::string> asked;
  auto check = check_bus_address(row.address, [&](const std::string& path) {
    asked.push_back(path);
    // Answers from the row's set, so the result does not depend on which sockets the test machine
    // has.
    return row.existing.contains(path);
  });
  EXPECT_EQ(check.acts, row.acts);
  EXPECT_EQ(check.missing, row.missing);
  // An address left alone must also be silent: no line, and nothing more to compare.
  if (!row.acts) {
    EXPECT_TRUE(check.line.empty());
    return;
  }
  EXPECT_EQ(check.address, row.kept);
  ASSERT_FALSE(check.line.empty());
  EXPECT_TRUE(check.line.starts_with(kLinePrefix)) << check.line;
  EXPECT_EQ(check.line.find('\n'), std::string::npos) << "one line";
  for (const auto& path : row.missing) EXPECT_NE(check.line.find(path), std::string::npos);
  // The wording depends on whether an entry survived, so a user can tell a reduced address from a
  // lost session bus.
  EXPECT_NE(check.line.find(row.kept ? "using the rest" : "without the session bus"),
            std::string::npos)
      << check.line;
}

// Only entries that name a socket path are looked up; abstract, runtime and TCP entries stay.
// `unix:path=/gone;unix:path=/here` with only `/here` present becomes `unix:path=/here`. An entry
// whose escape cannot be decoded, such as `%zz` or a cut-off `%2`, is kept instead of being
// reported as missing.
const BusRow kBusRows[] = {
    {"PresentSocketKept", "unix:path=/run/user/1000/bus", {"/run/user/1000/bus"}, false, {}, {}},
    {"MissingSocketUnset",
     "unix:path=/run/user/1000/bus",
     {},
     true,
     std::nullopt,
     {"/run/user/1000/bus"}},
    {"MissingWithGuid",
     "unix:path=/tmp/dbus-x,guid=0123abcd",
     {},
     true,
     std::nullopt,
     {"/tmp/dbus-x"}},
    {"GuidBeforePath",
     "unix:guid=0123abcd,path=/tmp/dbus-x",
     {},
     true,
     std::nullopt,
     {"/tmp/dbus-x"}},
    {"EscapedPathUnescapedBeforeLookup", "unix:path=/tmp/my%20bus", {"/tmp/my bus"}, false, {}, {}},
    {"EscapedMissingPathNamedUnescaped",
     "unix:path=/tmp/my%20bus",
     {},
     true,
     std::nullopt,
     {"/tmp/my bus"}},
    {"AbstractSocketUntouched", "unix:abstract=/tmp/dbus-abc,guid=1", {}, false, {}, {}},
    {"TcpUntouched", "tcp:host=localhost,port=1234", {}, false, {}, {}},
    {"RuntimeDirUntouched", "unix:runtime=yes", {}, false, {}, {}},
    {"MissingFirstOfTwoDropped",
     "unix:path=/gone;unix:path=/here",
     {"/here"},
     true,
     "unix:path=/here",
     {"/gone"}},
    {"MissingSecondOfTwoDropped",
     "unix:path=/here;unix:path=/gone",
     {"/here"},
     true,
     "unix:path=/here",
     {"/gone"}},
    {"BothMissing", "unix:path=/a;unix:path=/b", {}, true, std::nullopt, {"/a", "/b"}},
    {"OtherTransportKeptBesideMissing",
     "unix:path=/gone;tcp:host=h,port=1",
     {},
     true,
     "tcp:host=h,port=1",
     {"/gone"}},
    {"BadEscapeKeptUntouched", "unix:path=/tmp/%zz", {}, false, {}, {}},
    {"TruncatedEscapeKeptUntouched", "unix:path=/tmp/%2", {}, false, {}, {}},
    {"EmptyValue", "", {}, false, {}, {}},
    {"NoTransport", "garbage", {}, false, {}, {}},
    // Injection: an escaped separator inside the path is part of the path, not a second
    // entry or key.
    {"InjectionEscapedSeparatorsStayInPath",
     "unix:path=/tmp/a%3bunix%3apath%3d%2fb%2cguid=1",
     {},
     true,
     std::nullopt,
     {"/tmp/a;unix:path=/b,guid=1"}},
};

INSTANTIATE_TEST_SUITE_P(Table, BusAddressTest, testing::ValuesIn(kBusRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The shader cache folder -----------------------------------------------------------

struct FolderRow {
  const char* name;
  std::map<std::string, std::string> variables;
  std::optional<std::string> folder;
};

void PrintTo(const FolderRow& row, std::ostream* os) { *os << row.name; }

class ShaderCacheFolderTest : public testing::TestWithParam<FolderRow> {};

// Passes the variables in as a lookup function, so the process's own environment plays no part and
// rows cannot disturb each other.
TEST_P(ShaderCacheFolderTest, NamesTheDriversFolder) {
  const FolderRow& row = GetParam();
  auto folder = shader_cache_folder([&](std::string_view name) -> std::optional<std::string> {
    // The map's default comparison takes only std::string keys, so the view has to be copied for
    // the lookup.
    auto it = row.variables.find(std::string(name));
    // Unset and empty are different answers here: an empty variable is handed on as an empty
    // string, and the EmptyXdgIgnored row relies on that.
    if (it == row.variables.end()) return std::nullopt;
    return it->second;
  });
  EXPECT_EQ(folder, row.folder);
}

// The order is the driver's own variable, then XDG_CACHE_HOME, then `.cache` under HOME. An empty
// or relative XDG value falls through to HOME, and a relative HOME gives no folder at all. With
// HOME set to `/` the result is `/.cache`, without a doubled slash.
const FolderRow kFolderRows[] = {
    {"DriverFolderFirst",
     {{"MESA_SHADER_CACHE_DIR", "/fast"}, {"XDG_CACHE_HOME", "/c"}, {"HOME", "/h"}},
     "/fast"},
    {"XdgCacheHome", {{"XDG_CACHE_HOME", "/c"}, {"HOME", "/h"}}, "/c"},
    {"HomeCache", {{"HOME", "/home/u"}}, "/home/u/.cache"},
    {"HomeWithSlash", {{"HOME", "/"}}, "/.cache"},
    {"RelativeXdgIgnored", {{"XDG_CACHE_HOME", "cache"}, {"HOME", "/h"}}, "/h/.cache"},
    {"EmptyXdgIgnored", {{"XDG_CACHE_HOME", ""}, {"HOME", "/h"}}, "/h/.cache"},
    {"Nothing", {}, std::nullopt},
    {"RelativeHome", {{"HOME", "h"}}, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, ShaderCacheFolderTest, testing::ValuesIn(kFolderRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The shader cache decision ---------------------------------------------------------

struct CacheRow {
  const char* name;
  bool user_chose;
  // Folder, whether it can be written, and the free bytes if known. No state at all means nothing
  // could be learned about the folder.
  std::optional<CacheFolderState> state;
  bool disable;
  const char* says;  // a part of the line when disabling
};

void PrintTo(const CacheRow& row, std::ostream* os) { *os << row.name; }

class ShaderCacheTest : public testing::TestWithParam<CacheRow> {};

TEST_P(ShaderCacheTest, OffOnlyWhenTheFolderCannotTakeWrites) {
  const CacheRow& row = GetParam();
  auto check = check_shader_cache(row.user_chose, row.state);
  EXPECT_EQ(check.disable, row.disable);
  // Returning here also protects the lines below, which dereference `state`: the NothingKnown row
  // has none, while each row that disables the cache has one.
  if (!row.disable) {
    EXPECT_TRUE(check.line.empty());
    return;
  }
  EXPECT_TRUE(check.line.starts_with(kLinePrefix)) << check.line;
  EXPECT_NE(check.line.find(row.state->folder), std::string::npos) << check.line;
  EXPECT_NE(check.line.find(row.says), std::string::npos) << check.line;
  EXPECT_NE(check.line.find("shader disk cache is off"), std::string::npos) << check.line;
}

// 64 bits wide, because products such as 10 * 1024 * kMiB (10 GiB) do not fit in 32 bits.
constexpr std::uint64_t kMiB = 1024 * 1024;

// Doubt leaves the cache on: unknown free space or an unknown folder does not disable it, and
// neither does any state once the user has chosen. The threshold itself still counts as enough
// room, while one byte less is nearly full. A folder that is both read-only and full is reported
// as not writable.
const CacheRow kCacheRows[] = {
    {"RoomyWritable", false, CacheFolderState{"/c", true, 10 * 1024 * kMiB}, false, ""},
    {"FreeUnknownWritable", false, CacheFolderState{"/c", true, std::nullopt}, false, ""},
    {"AtThreshold", false, CacheFolderState{"/c", true, kCacheMinFreeBytes}, false, ""},
    {"JustBelowThreshold", false, CacheFolderState{"/c", true, kCacheMinFreeBytes - 1}, true,
     "nearly full (63.9 MiB free)"},
    {"Full", false, CacheFolderState{"/c", true, 0}, true, "nearly full (0 bytes free)"},
    {"ReadOnly", false, CacheFolderState{"/ro", false, 10 * 1024 * kMiB}, true,
     "cannot be written"},
    {"ReadOnlyAndFull", false, CacheFolderState{"/ro", false, 0}, true, "cannot be written"},
    {"UserChoseLeftAlone", true, CacheFolderState{"/c", true, 0}, false, ""},
    {"NothingKnown", false, std::nullopt, false, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, ShaderCacheTest, testing::ValuesIn(kCacheRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The data folder -------------------------------------------------------------------

struct FaultRow {
  const char* name;
  // An errno value, with 0 for success.
  int error_number;
  StorageFault fault;
};

void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.name; }

class StorageFaultTest : public testing::TestWithParam<FaultRow> {};

TEST_P(StorageFaultTest, NamesWhyTheFolderCannotTakeWrites) {
  EXPECT_EQ(storage_fault(GetParam().error_number), GetParam().fault);
}

// A used-up quota counts as full, since to the user both mean there is no room left. Missing
// permission is kept apart from a read-only file system, and errors without a group of their own
// end up in kOther.
const FaultRow kFaultRows[] = {
    {"Fine", 0, StorageFault::kNone},
    {"NoSpace", ENOSPC, StorageFault::kFull},
    {"Quota", EDQUOT, StorageFault::kFull},
    {"ReadOnlyFilesystem", EROFS, StorageFault::kReadOnly},
    {"PermissionDenied", EACCES, StorageFault::kDenied},
    {"NotPermitted", EPERM, StorageFault::kDenied},
    {"InputOutputError", EIO, StorageFault::kOther},
    {"NotAFolder", ENOTDIR, StorageFault::kOther},
};

INSTANTIATE_TEST_SUITE_P(Table, StorageFaultTest, testing::ValuesIn(kFaultRows),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReportRow {
  const char* name;
  const char* line;
  std::optional<StorageFault> fault;  // none: not a storage failure
  // Left empty and not compared in rows where no report is expected.
  const char* kind;
};

void PrintTo(const ReportRow& row, std::ostream* os) { *os << row.name; }

class StorageReportTest : public testing::TestWithParam<ReportRow> {};

// Lines as the engine's processes write them: a storage failure is told by the words of
// the failure, whatever the process put before them; its kind is those words.
TEST_P(StorageReportTest, TellsAFailingWriteAndItsKind) {
  const auto report = storage_report(GetParam().line);
  // Fatal, because the checks below dereference both optionals.
  ASSERT_EQ(report.has_value(), GetParam().fault.has_value());
  if (!report) return;
  EXPECT_EQ(report->fault, *GetParam().fault);
  EXPECT_EQ(report->kind, GetParam().kind);
}

// The kind leaves out the process name, number and time in front, so the same failure gives the
// same kind each time: the first row's long warning comes down to `database or disk is full`.
// Database wording and system wording lead to the same faults. Ordinary warnings and the program's
// own lines must give no report.
const ReportRow kReportRows[] = {
    {"CookieDatabaseFull",
     "(WebKitNetworkProcess:4242): libsoup-WARNING **: 10:00:00.000: Failed to execute query: "
     "database or disk is full",
     StorageFault::kFull, "database or disk is full"},
    {"CookieDatabaseReadOnly",
     "(WebKitNetworkProcess:4242): libsoup-WARNING **: 10:00:00.000: Failed to execute query: "
     "attempt to write a readonly database",
     StorageFault::kReadOnly, "attempt to write a readonly database"},
    {"SystemNoSpace", "Failed to write file: No space left on device", StorageFault::kFull,
     "No space left on device"},
    {"SystemReadOnly", "could not create folder: Read-only file system", StorageFault::kReadOnly,
     "Read-only file system"},
    {"DiskError", "Failed to execute query: disk I/O error", StorageFault::kOther,
     "disk I/O error"},
    {"OtherWarning", "(WebKitWebProcess:42): Gtk-WARNING **: theme parsing error", std::nullopt,
     ""},
    {"ProgramsOwnLine", "Casement: drawing on the CPU (no GPU render node)", std::nullopt, ""},
    {"Empty", "", std::nullopt, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, StorageReportTest, testing::ValuesIn(kReportRows),
                         [](const auto& info) { return std::string(info.param.name); });

struct DataFolderRow {
  const char* name;
  std::map<std::string, std::string> variables;
  std::optional<std::string> folder;
};

void PrintTo(const DataFolderRow& row, std::ostream* os) { *os << row.name; }

class DataFolderTest : public testing::TestWithParam<DataFolderRow> {};

// The second argument of data_folder is the application's identifier, which becomes the last part
// of the path.
TEST_P(DataFolderTest, NamesTheEnginesFolder) {
  const DataFolderRow& row = GetParam();
  auto folder = data_folder(
      [&](std::string_view name) -> std::optional<std::string> {
        auto it = row.variables.find(std::string(name));
        if (it == row.variables.end()) return std::nullopt;
        return it->second;
      },
      "com.example.app");
  EXPECT_EQ(folder, row.folder);
}

// XDG_DATA_HOME is used directly, while HOME gets `.local/share` added first. `/d` and `/d/` both
// lead to `/d/com.example.app`, so a trailing slash is not doubled, and a relative value counts as
// unset.
const DataFolderRow kDataFolderRows[] = {
    {"XdgDataHome", {{"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}}, "/d/com.example.app"},
    {"XdgDataHomeWithSlash", {{"XDG_DATA_HOME", "/d/"}}, "/d/com.example.app"},
    {"HomeLocalShare", {{"HOME", "/home/u"}}, "/home/u/.local/share/com.example.app"},
    {"RelativeXdgIgnored",
     {{"XDG_DATA_HOME", "d"}, {"HOME", "/h"}},
     "/h/.local/share/com.example.app"},
    {"Nothing", {}, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, DataFolderTest, testing::ValuesIn(kDataFolderRows),
                         [](const auto& info) { return std::string(info.param.name); });

struct NoticeRow {
  const char* name;
  StorageFault fault;
  const char* notice;
  const char* line;
};

void PrintTo(const NoticeRow& row, std::ostream* os) { *os << row.name; }

class StorageNoticeTest : public testing::TestWithParam<NoticeRow> {};

// The same fault is worded twice: storage_notice speaks to the user and takes the program's name,
// while storage_line is the technical version and carries the system's own message in brackets.
TEST_P(StorageNoticeTest, OnePlainSentenceNamingTheFolderAndWhy) {
  const NoticeRow& row = GetParam();
  EXPECT_EQ(storage_notice("Cuspira", "/home/u/.local/share/app", row.fault), row.notice);
  EXPECT_EQ(storage_line("/home/u/.local/share/app", row.fault, "the system's words"), row.line);
}

// Both texts are compared whole, so a change of wording, even of a space or full stop, has to be
// made here too. The notice gives only the reason; the line adds that sign-ins and settings made
// now will be lost.
const NoticeRow kNoticeRows[] = {
    {"Full", StorageFault::kFull,
     "Cuspira cannot save sign-ins and settings in /home/u/.local/share/app because the disk "
     "is full.",
     "cuspira-desktop: the data folder /home/u/.local/share/app is full (the system's words); "
     "sign-ins and settings made now will not be kept"},
    {"ReadOnly", StorageFault::kReadOnly,
     "Cuspira cannot save sign-ins and settings in /home/u/.local/share/app because the "
     "folder is read-only.",
     "cuspira-desktop: the data folder /home/u/.local/share/app is read-only (the system's "
     "words); sign-ins and settings made now will not be kept"},
    {"Denied", StorageFault::kDenied,
     "Cuspira cannot save sign-ins and settings in /home/u/.local/share/app because it is not "
     "allowed to write there.",
     "cuspira-desktop: the data folder /home/u/.local/share/app may not be written (the "
     "system's words); sign-ins and settings made now will not be kept"},
    {"Other", StorageFault::kOther,
     "Cuspira cannot save sign-ins and settings in /home/u/.local/share/app because writing "
     "there fails.",
     "cuspira-desktop: the data folder /home/u/.local/share/app cannot be written (the "
     "system's words); sign-ins and settings made now will not be kept"},
};

INSTANTIATE_TEST_SUITE_P(Table, StorageNoticeTest, testing::ValuesIn(kNoticeRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The runtime folder -----------------------------------------------------------------

struct RuntimeRow {
  const char* name;
  // The value of XDG_RUNTIME_DIR; no value means the variable is not set.
  std::optional<std::string> runtime_dir;
  std::optional<CacheFolderState> cache;
  bool make;
};

void PrintTo(const RuntimeRow& row, std::ostream* os) { *os << row.name; }

class RuntimeFolderTest : public testing::TestWithParam<RuntimeRow> {};

// A private folder is needed only when two things meet: there is no usable runtime folder, and the
// cache folder is known to be full or not writable.
TEST_P(RuntimeFolderTest, PrivateFolderOnlyWhenRuntimeFilesWouldGoToABadCache) {
  const RuntimeRow& row = GetParam();
  EXPECT_EQ(needs_private_runtime_folder(row.runtime_dir, row.cache), row.make);
  // The line is formed only for rows that make a folder. Each of those has a cache state, so
  // dereferencing it is valid.
  if (row.make) {
    const std::string line = runtime_folder_line(*row.cache, "/tmp/cuspira-runtime-abc123");
    EXPECT_TRUE(line.starts_with(kLinePrefix)) << line;
    EXPECT_NE(line.find("XDG_RUNTIME_DIR is not set"), std::string::npos) << line;
    EXPECT_NE(line.find(row.cache->folder), std::string::npos) << line;
    EXPECT_NE(line.find("runtime files go to /tmp/cuspira-runtime-abc123"), std::string::npos)
        << line;
  }
}

// A relative or empty value counts as unset. The read-only row has 1ull << 40 bytes free (1 TiB),
// so it is the missing write permission alone that decides it. An unknown cache state does not
// lead to a private folder.
const RuntimeRow kRuntimeRows[] = {
    {"SetAndCacheFull", "/run/user/0", CacheFolderState{"/c", true, 0}, false},
    {"UnsetCacheFull", std::nullopt, CacheFolderState{"/c", true, 0}, true},
    {"UnsetCacheReadOnly", std::nullopt, CacheFolderState{"/c", false, 1ull << 40}, true},
    {"RelativeCountsAsUnset", "run", CacheFolderState{"/c", true, 0}, true},
    {"EmptyCountsAsUnset", "", CacheFolderState{"/c", true, 0}, true},
    {"UnsetCacheRoomy", std::nullopt, CacheFolderState{"/c", true, 1ull << 40}, false},
    {"UnsetCacheUnknown", std::nullopt, std::nullopt, false},
};

INSTANTIATE_TEST_SUITE_P(Table, RuntimeFolderTest, testing::ValuesIn(kRuntimeRows),
                         [](const auto& info) { return std::string(info.param.name); });

struct SizeRow {
  const char* name;
  std::uint64_t bytes;
  const char* text;
};

void PrintTo(const SizeRow& row, std::ostream* os) { *os << row.name; }

class HumanSizeTest : public testing::TestWithParam<SizeRow> {};

TEST_P(HumanSizeTest, ReadsAsAPersonWouldWriteIt) {
  EXPECT_EQ(human_size(GetParam().bytes), GetParam().text);
}

// Bytes and KiB are whole numbers, MiB and GiB have one decimal. Sizes are cut, not rounded: 2047
// bytes is 1.99 KiB and reads `1 KiB`, and 64 MiB less one byte reads `63.9 MiB`. Free space is
// therefore not shown as more than there is.
const SizeRow kSizeRows[] = {
    {"Zero", 0, "0 bytes"},
    {"Bytes", 1023, "1023 bytes"},
    {"KiB", 1024, "1 KiB"},
    {"KiBRoundedDown", 2047, "1 KiB"},
    {"MiB", 12 * kMiB + kMiB / 2, "12.5 MiB"},
    {"GiB", 3 * 1024 * kMiB, "3.0 GiB"},
    {"MiBRoundedDown", 64 * kMiB - 1, "63.9 MiB"},
};

INSTANTIATE_TEST_SUITE_P(Table, HumanSizeTest, testing::ValuesIn(kSizeRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cuspira::environment
