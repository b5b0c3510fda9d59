// e2e-xtool: looks at and pokes X11 windows for the end-to-end tests and by hand.
//
//   e2e-xtool list [PID]         one JSON object per client window
//   e2e-xtool close WINDOW       send WM_DELETE_WINDOW (WINDOW: decimal or 0x hex id)
//   e2e-xtool resize WINDOW W H  ask for a new size
//   e2e-xtool click X Y          click the first button at root coordinates (XTEST)
//   e2e-xtool key COMBO          press a key combination, e.g. ctrl+q (XTEST)
//   e2e-xtool minimize WINDOW    ask the window manager to minimise the window
//   e2e-xtool pixel WINDOW X Y   the colour at (X, Y) of the window's contents, as #rrggbb
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/e2e/x11_windows.h"

namespace {

using cuspira::e2e::WindowInfo;
using cuspira::e2e::XSession;

int usage() {
  std::cerr << "usage: e2e-xtool list [PID] | close WINDOW | resize WINDOW W H | click X Y | "
               "key COMBO | minimize WINDOW | pixel WINDOW X Y\n";
  return 2;
}

bool parse_number(const char* text, long long& out) {
  char* end = nullptr;
  out = std::strtoll(text, &end, 0);
  return end != text && *end == '\0';
}

nlohmann::json to_json(const WindowInfo& w) {
  nlohmann::json j = {
      {"id", w.id},         {"title", w.title},      {"x", w.x}, {"y", w.y}, {"width", w.width},
      {"height", w.height}, {"viewable", w.viewable}};
  j["pid"] = w.pid ? nlohmann::json(*w.pid) : nlohmann::json(nullptr);
  if (w.min_size) j["min_size"] = {w.min_size->width, w.min_size->height};
  if (w.max_size) j["max_size"] = {w.max_size->width, w.max_size->height};
  return j;
}

int report(const cuspira::Status& s) {
  if (s.ok()) return 0;
  std::cerr << "e2e-xtool: " << s.error() << "\n";
  return 1;
}

int run(XSession& x, int argc, char** argv) {
  const std::string verb = argv[1];
  long long a = 0, b = 0, c = 0;
  if (verb == "list" && argc <= 3) {
    std::optional<long> pid;
    if (argc == 3) {
      if (!parse_number(argv[2], a)) return usage();
      pid = static_cast<long>(a);
    }
    for (const auto& w : x.windows(pid)) std::cout << to_json(w).dump() << "\n";
    return 0;
  }
  if (verb == "close" && argc == 3 && parse_number(argv[2], a)) {
    return report(x.request_close(static_cast<std::uint64_t>(a)));
  }
  if (verb == "resize" && argc == 5 && parse_number(argv[2], a) && parse_number(argv[3], b) &&
      parse_number(argv[4], c)) {
    return report(
        x.resize(static_cast<std::uint64_t>(a), static_cast<int>(b), static_cast<int>(c)));
  }
  if (verb == "click" && argc == 4 && parse_number(argv[2], a) && parse_number(argv[3], b)) {
    return report(x.click(static_cast<int>(a), static_cast<int>(b)));
  }
  if (verb == "key" && argc == 3) return report(x.key(argv[2]));
  if (verb == "minimize" && argc == 3 && parse_number(argv[2], a)) {
    return report(x.minimize(static_cast<std::uint64_t>(a)));
  }
  if (verb == "pixel" && argc == 5 && parse_number(argv[2], a) && parse_number(argv[3], b) &&
      parse_number(argv[4], c)) {
    auto rgb = x.pixel(static_cast<std::uint64_t>(a), static_cast<int>(b), static_cast<int>(c));
    if (!rgb) return report(cuspira::Status(cuspira::Error{rgb.error()}));
    std::printf("#%06x\n", static_cast<unsigned>(*rgb));
    return 0;
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  auto session = XSession::open();
  if (!session) {
    std::cerr << "e2e-xtool: " << session.error() << "\n";
    return 1;
  }
  return run(**session, argc, argv);
}
