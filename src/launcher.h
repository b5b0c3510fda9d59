// Starting the system launcher, the program that opens an address with the user's
// default handler for its scheme (the default browser for web pages).
//
// The address is the launcher's one argument vector entry: no shell runs, nothing is
// spliced into a command line. The child's standard streams are the null device and it
// inherits no other descriptor of ours.
#pragma once

#include <sys/types.h>

#include <string_view>

#include "common/result.h"

namespace cuspira {

// Runs `launcher` with `url_text` as its single argument and waits for it to exit
// (retrying the wait when a signal interrupts it). Success only on exit status 0; an
// error when it cannot start, exits non-zero or dies from a signal. Blocks the calling
// thread for as long as the launcher runs; any thread.
Status run_launcher(std::string_view launcher, std::string_view url_text);

// The build's launcher, blocking: run_launcher(settings::launcher(), url_text).
Status open_external(std::string_view url_text);

// Starts `launcher` with `url_text` as its single argument and returns at once with the
// child's pid. The caller owns the child and must reap it (the window shell does so with
// its child watch) and may pass the wait status to launcher_exit_status(). Any thread.
Result<pid_t> start_launcher(std::string_view launcher, std::string_view url_text);

// Turns a wait status of a launcher child into success (exit status 0) or an error.
Status launcher_exit_status(int wait_status);

}  // namespace cuspira
