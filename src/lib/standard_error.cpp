#include "src/lib/standard_error.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <string_view>
#include <thread>
#include <utility>

namespace cuspira::startup {
namespace {

// Never destroyed: the filter's thread uses it until the process ends.
struct Filter {
  std::mutex mutex;  // held while a line is written, and for the fields below
  int out = -1;      // standard error itself
  int in = -1;       // the read end of the pipe the other processes write to
  std::set<std::string_view> kinds_seen;
  std::vector<environment::StorageReport> reports;
};

Filter& filter() {
  static Filter* const instance = new Filter;
  return *instance;
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // standard error is gone: the line cannot go anywhere
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void pass_line(Filter& f, std::string_view line) {
  const std::lock_guard lock(f.mutex);
  if (auto report = environment::storage_report(line)) {
    if (!f.kinds_seen.insert(report->kind).second) return;
    f.reports.push_back(*report);
  }
  write_all(f.out, line);
}

// Reads the pipe line by line until every process holding its write end has ended.
void pump(Filter& f) {
  constexpr std::size_t kLongestLine = 64 * 1024;
  std::string pending;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(f.in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      pass_line(f, std::string_view(pending).substr(start, end + 1 - start));
    }
    pending.erase(0, start);
    if (pending.size() > kLongestLine) {
      pass_line(f, pending);
      pending.clear();
    }
  }
  if (!pending.empty()) pass_line(f, pending);
}

// At exit: what the other processes and this one's C++ streams wrote last is passed on
// before the process ends (waiting at most a tenth of a second).
void drain_at_exit() {
  Filter& f = filter();
  for (int i = 0; i < 50; ++i) {
    int unread = 0;
    if (::ioctl(f.in, FIONREAD, &unread) != 0 || unread == 0) break;
    ::usleep(2000);
  }
  const std::lock_guard lock(f.mutex);  // the line being written, if any
}

}  // namespace

void filter_standard_error() {
  Filter& f = filter();
  if (f.in >= 0) return;
  const int out = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (out < 0) return;
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
    ::close(out);
    return;
  }
  FILE* own = ::fdopen(::fcntl(out, F_DUPFD_CLOEXEC, 3), "w");
  if (own == nullptr) {
    ::close(out);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    return;
  }
  std::setvbuf(own, nullptr, _IONBF, 0);
  f.out = out;
  f.in = pipe_ends[0];
  try {
    std::thread([&f] { pump(f); }).detach();
  } catch (const std::system_error&) {
    std::fclose(own);
    ::close(out);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    f.in = f.out = -1;
    return;
  }
  std::fflush(stderr);
  // The descriptor every started process inherits (dup2 leaves it open across exec).
  ::dup2(pipe_ends[1], STDERR_FILENO);
  ::close(pipe_ends[1]);
  stderr = own;
  std::atexit(drain_at_exit);
}

std::vector<environment::StorageReport> take_storage_reports() {
  Filter& f = filter();
  const std::lock_guard lock(f.mutex);
  return std::exchange(f.reports, {});
}

}  // namespace cuspira::startup
