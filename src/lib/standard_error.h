// The program's standard error, and what the engine's processes write to it. Their
// storage layer writes one line for every write that fails (hundreds a minute while a
// page keeps storing on a full disk); the filter passes on the first line of each kind of
// failure and keeps the reports for the program, which tells the user.
#pragma once

#include <vector>

#include "src/environment.h"

namespace cuspira::startup {

// Puts a filter between standard error and every process the program starts from now
// on: their lines pass through a thread of this process, which passes every line on but
// the second and later storage failures of one kind. This process's own C stream
// `stderr` keeps writing straight to standard error (nothing it writes waits on the
// filter, a crash loses nothing). Main thread, once, after check_environment (it starts
// a thread); does nothing when the pipe or the thread cannot be made.
void filter_standard_error();

// The storage failures the filter has passed on since the last call, first of each kind,
// in order. Any thread.
std::vector<environment::StorageReport> take_storage_reports();

}  // namespace cuspira::startup
