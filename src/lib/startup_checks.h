// The start-up checks of the machine (src/environment.h) applied to this process: run
// first thing in main, on the main thread, before any other thread, the toolkit or the
// engine starts (they change this process's environment).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "src/environment.h"

namespace cuspira::startup {

// Observes the session bus address and the GL shader cache folder, applies what the
// decisions say to this process's environment, and writes each acting decision's line
// to standard error; creates the data folder and proves it writable. Main thread, before
// any other thread exists.
void check_environment();

// How often the running program proves the data folder writable again.
inline constexpr std::chrono::seconds kStorageProbeInterval{30};

// What a probe of the data folder found when it cannot take writes: the line for
// standard error and the sentence for the window.
struct StorageProblem {
  std::string line;
  std::string notice;
};

// Proves the data folder writable again (write, sync and remove the probe file); the
// problem, or none when it can take writes or cannot be named. Any thread.
std::optional<StorageProblem> probe_data_folder(std::string_view product_name);

// The problem the engine's storage layer reported (`report`, a failing write in the data
// folder), in the same words as a probe's; none when the data folder cannot be named.
// Any thread.
std::optional<StorageProblem> reported_storage_problem(const environment::StorageReport& report,
                                                       std::string_view product_name);

// Whether check_environment found the data folder unable to take writes. Main thread.
bool storage_failed_at_start();

// Why the data folder cannot take writes, when check_environment found it so: the
// sentence for the window (src/environment.h, storage_notice) naming the program
// `product_name`. Main thread.
std::optional<std::string> storage_notice(std::string_view product_name);

}  // namespace cuspira::startup
