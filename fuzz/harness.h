// Helpers shared by the fuzz targets: turning fuzzer bytes into a scheme request, and a
// window finder that records what the deep-link handler does. Single-threaded, per input.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/http.h"
#include "src/deep_link.h"

namespace cuspira::fuzz {

// Splits `input` at the first "\n" and returns the part before it (without a trailing
// "\r"); `input` keeps the rest. The whole input when there is no "\n".
inline std::string_view take_line(std::string_view& input) {
  const auto end = input.find('\n');
  std::string_view line = input.substr(0, end);
  input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The scheme request the fuzzer bytes describe: the first line is the method, the
// second the URI, then one "Name: value" header a line up to an empty line, and all
// that follows is the body, byte for byte. A header line without ":" is a header with
// that name and an empty value, so odd names reach the parser too.
inline HttpRequest scheme_request_from(std::string_view input) {
  HttpRequest request;
  request.method = std::string(take_line(input));
  request.uri = std::string(take_line(input));
  while (!input.empty()) {
    const std::string_view line = take_line(input);
    if (line.empty()) break;
    const auto colon = line.find(':');
    std::string_view value;
    if (colon != std::string_view::npos) {
      value = line.substr(colon + 1);
      if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    }
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  request.body.assign(input.begin(), input.end());
  return request;
}

// Aborts (a finding) when `condition` is false: the targets check invariants with it.
inline void require(bool condition) {
  if (!condition) std::abort();
}

// A main window that records the scripts it is asked to evaluate and the focus requests.
class RecordingWindows final : public WindowFinder, public WebWindow {
 public:
  WebWindow* find_web_window(std::string_view label) override {
    return label == kMainWindowLabel ? this : nullptr;
  }
  Status evaluate_script(std::string_view script) override {
    scripts.emplace_back(script);
    return ok_status();
  }
  Status request_focus() override {
    ++focus_requests;
    return ok_status();
  }

  std::vector<std::string> scripts;
  int focus_requests = 0;
};

}  // namespace cuspira::fuzz
