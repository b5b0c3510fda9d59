/*
 * Runs real child processes to check how an address is handed to an external launcher program. The
 * StubLauncher fixture writes small shell scripts into a fresh folder; each records what it was
 * given and exits with a set status, and the tests read those records back. run_launcher is tested
 * as one step that waits for the result, start_launcher as a start that leaves the waiting to the
 * caller, and launcher_exit_status as the judge of the status that waitpid delivers.
 */
#include "src/launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

namespace cuspira {
namespace {

namespace fs = std::filesystem;

// A descriptor the test process holds open without close-on-exec; the launcher must not
// inherit it.
constexpr int kLeakCandidateFd = 47;

// A file that does not exist reads as an empty string, so a stub that did not run shows up as a
// failed comparison.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A stub launcher that records its argument count, its first argument (byte for byte),
// where its standard streams point and whether it inherited kLeakCandidateFd, then exits
// with a chosen status.
class StubLauncher : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array and not a pointer to a literal, because mkdtemp replaces the X characters
    // in place.
    char tmpl[] = "/tmp/cuspira-launcher-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    write_stub("launcher-ok", 0);
    write_stub("launcher-fails", 3);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write_stub(const std::string& name, int exit_code) {
    const fs::path p = dir_ / name;
    std::ofstream out(p);
    // The script changes into the test folder first, so its relative file names land there
    // whatever the working directory was. The argument is printed without an added newline to keep
    // its exact bytes, while the stream records do end in one.
    out << "#!/bin/sh\n"
        << "cd '" << dir_.string() << "'\n"
        << "printf '%s' \"$#\" > argc\n"
        << "printf '%s' \"$1\" > arg1\n"
        // Read before any redirection of the shell's own streams.
        << "fd0=$(readlink /proc/$$/fd/0); fd1=$(readlink /proc/$$/fd/1); "
        << "fd2=$(readlink /proc/$$/fd/2)\n"
        << "printf '%s\\n' \"$fd0\" > fd0; printf '%s\\n' \"$fd1\" > fd1; "
        << "printf '%s\\n' \"$fd2\" > fd2\n"
        << "if [ -e /proc/$$/fd/" << kLeakCandidateFd << " ]; then echo inherited > leak; "
        << "else echo closed > leak; fi\n"
        << "exit " << exit_code << "\n";
    // Closed before it is run: the text must be flushed to disk, and the system refuses to execute
    // a file that is still open for writing.
    out.close();
    // A file made by ofstream has no execute permission, so without this the stub could not be
    // started.
    fs::permissions(p, fs::perms::owner_all);
  }

  std::string stub(const std::string& name) const { return (dir_ / name).string(); }
  std::string recorded(const std::string& name) const { return read_file(dir_ / name); }

  fs::path dir_;
};

struct ArgRow {
  const char* name;
  const char* text;
};

void PrintTo(const ArgRow& row, std::ostream* os) { *os << row.name; }

// Adds only the parameter interface, because TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class LauncherArgumentTest : public StubLauncher, public testing::WithParamInterface<ArgRow> {};

TEST_P(LauncherArgumentTest, ArrivesAsOneUntouchedArgument) {
  const std::string text = GetParam().text;
  ASSERT_TRUE(run_launcher(stub("launcher-ok"), text).ok());
  // A count of 1 shows that spaces, newlines and quotes did not split the text into several
  // arguments.
  EXPECT_EQ(recorded("argc"), "1");
  EXPECT_EQ(recorded("arg1"), text);
  // Nothing in the text was run by a shell.
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
}

// Each text would change or do something if it passed through a shell unquoted: `/a b c` would
// split into three words, and the `$(touch pwned)` row would run a command.
const ArgRow kArgumentRows[] = {
    {"Plain", "https://partner.example/page?q=1#top"},
    {"Spaces", "https://partner.example/a b c"},
    {"DoubleQuotes", "https://partner.example/\"quoted\""},
    {"SingleQuotes", "https://partner.example/it's'"},
    {"CommandSubstitution", "https://partner.example/$(touch pwned)"},
    {"Semicolon", "https://partner.example/;touch pwned;"},
    {"Backticks", "https://partner.example/`touch pwned`"},
    {"Newline", "https://partner.example/a\ntouch pwned"},
    {"Glob", "https://partner.example/*"},
    {"AmpersandAndPipe", "https://partner.example/?a=1&b=2|touch pwned"},
    {"NonAscii", "mailto:jos\xc3\xa9@example.com"},
};
INSTANTIATE_TEST_SUITE_P(Table, LauncherArgumentTest, testing::ValuesIn(kArgumentRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StubLauncher, StreamsAreTheNullDeviceAndNoOtherDescriptorIsInherited) {
  const int fd = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(fd, 0);
  // dup2 leaves close-on-exec off on the new descriptor, so the child would inherit number 47
  // unless the launcher code prevents it.
  ASSERT_EQ(dup2(fd, kLeakCandidateFd), kLeakCandidateFd);
  close(fd);
  const Status s = run_launcher(stub("launcher-ok"), "https://partner.example/");
  // Closed before the first assertion on the result, so a failure does not leave the descriptor
  // open for later tests.
  close(kLeakCandidateFd);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(recorded("fd0"), "/dev/null\n");
  EXPECT_EQ(recorded("fd1"), "/dev/null\n");
  EXPECT_EQ(recorded("fd2"), "/dev/null\n");
  EXPECT_EQ(recorded("leak"), "closed\n");
}

struct FailureRow {
  const char* name;
  const char* launcher;  // relative names are stubs in the test directory
  const char* text;
  bool starts;  // whether the launcher runs at all
};

void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.name; }

class LauncherFailureTest : public StubLauncher, public testing::WithParamInterface<FailureRow> {};

TEST_P(LauncherFailureTest, IsAnErrorValue) {
  const FailureRow& row = GetParam();
  const std::string launcher =
      row.launcher[0] == '/' ? std::string(row.launcher) : stub(row.launcher);
  const Status s = run_launcher(launcher, row.text);
  ASSERT_FALSE(s.ok());
  EXPECT_FALSE(s.error().empty());
  // The stub writes `argc` whenever it runs, so the file tells a launcher that failed from one
  // that was not started.
  EXPECT_EQ(fs::exists(dir_ / "argc"), row.starts);
}

// Only `launcher-fails` gets to run, and its status 3 is the error. `--help` is refused before the
// start, though the stub would have exited with 0.
const FailureRow kFailureRows[] = {
    {"MissingLauncher", "/nonexistent/cuspira-launcher", "https://partner.example/", false},
    {"NotExecutable", "/dev/null", "https://partner.example/", false},
    {"NonZeroExit", "launcher-fails", "https://partner.example/", true},
    {"OptionLikeText", "launcher-ok", "--help", false},
};
INSTANTIATE_TEST_SUITE_P(Table, LauncherFailureTest, testing::ValuesIn(kFailureRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StubLauncher, NulByteInTextIsRefused) {
  // The length of 20 counts 18 characters of address, the NUL and the `x`. A program's arguments
  // end at the first NUL, so the launcher would otherwise receive a shortened address.
  const std::string text("https://a.example/\0x", 20);
  EXPECT_FALSE(run_launcher(stub("launcher-ok"), text).ok());
  EXPECT_FALSE(fs::exists(dir_ / "argc"));
}

TEST_F(StubLauncher, StartWithoutWaitingHandsBackTheChild) {
  auto child = start_launcher(stub("launcher-fails"), "https://partner.example/x y");
  // Starting succeeds even for the failing stub; its exit status is known only after waitpid,
  // which here is the caller's task.
  ASSERT_TRUE(child.ok()) << child.error();
  int status = 0;
  ASSERT_EQ(waitpid(*child, &status, 0), *child);
  EXPECT_FALSE(launcher_exit_status(status).ok());
  EXPECT_EQ(recorded("arg1"), "https://partner.example/x y");

  // The second stub overwrites the same record files, so `arg1` of the first run has to be checked
  // before this point.
  auto ok_child = start_launcher(stub("launcher-ok"), "https://partner.example/");
  ASSERT_TRUE(ok_child.ok());
  ASSERT_EQ(waitpid(*ok_child, &status, 0), *ok_child);
  EXPECT_TRUE(launcher_exit_status(status).ok());
}

TEST(LauncherExitStatus, KilledBySignalIsAnError) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    raise(SIGKILL);
    // Keeps the child from running on into the rest of the test program, should the signal not end
    // it.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_FALSE(launcher_exit_status(status).ok());
}

}  // namespace
}  // namespace cuspira
