// A toolkit-neutral HTTP-style request and response, used where the web view hands
// the program a request of a custom URL scheme (the bridge's "ipc" scheme) and takes
// an answer back. The shell backend converts to and from its engine's types.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cuspira {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive header lookup (HTTP header names ignore ASCII case). Returns the
// first matching value, or nullptr.
inline const std::string* find_header(const HeaderList& headers, std::string_view name) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  for (const auto& [k, v] : headers) {
    if (k.size() == name.size() &&
        std::equal(k.begin(), k.end(), name.begin(),
                   [&](char a, char b) { return lower(a) == lower(b); })) {
      return &v;
    }
  }
  return nullptr;
}

struct HttpRequest {
  std::string method;  // "POST", "OPTIONS", ...
  std::string uri;     // the full request URI, e.g. "ipc://localhost/plugin%3Awindow%7Ctitle"
  HeaderList headers;
  std::vector<std::uint8_t> body;
};

struct HttpResponse {
  int status = 200;
  HeaderList headers;
  std::vector<std::uint8_t> body;
};

}  // namespace cuspira
