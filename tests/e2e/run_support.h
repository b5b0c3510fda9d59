// What the end-to-end driver and the start-up benchmark both need around the program:
// a fresh profile's environment, the stand-in web app started and ready, and the JSON
// lines the stand-in (and the launcher stub) log. Used on the driver's thread only.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/result.h"
#include "tests/e2e/child_process.h"

namespace cuspira::e2e {

// This process's environment with a profile of its own under `profile`: the folders
// home, data, cache, config and state are created and HOME and the XDG homes point at
// them; the toolkit is set to X11 (no Wayland) and settings to memory only.
Environment profile_environment(const std::filesystem::path& profile);

// Reads a file of JSON lines; lines that do not parse (a line still being written) are
// skipped.
std::vector<nlohmann::json> read_json_lines(const std::filesystem::path& file);

// Starts the stand-in `standin` on port 80 playing `scenario` with its logs in `log_dir`
// (extra arguments after those), output appended to `output`, and waits up to 10 s for it
// to report ready. An error when it cannot start or does not get ready (port 80 taken).
Result<ChildProcess> start_standin(const std::string& standin, const std::string& scenario,
                                   const std::filesystem::path& log_dir,
                                   const std::vector<std::string>& extra,
                                   const std::filesystem::path& output);

}  // namespace cuspira::e2e
