// The start-up checks of the machine (src/environment.h) applied to this process: run
// first thing in main, on the main thread, before any other thread, the toolkit or the
// engine starts (they change this process's environment).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cuspira::startup {

// Observes the session bus address and the GL shader cache folder, applies what the
// decisions say to this process's environment, and writes each acting decision's line
// to standard error; creates the data folder and proves it writable. Main thread, before
// any other thread exists.
void check_environment();

// Why the data folder cannot take writes, when check_environment found it so: the
// sentence for the window (src/environment.h, storage_notice) naming the program
// `product_name`. Main thread.
std::optional<std::string> storage_notice(std::string_view product_name);

}  // namespace cuspira::startup
