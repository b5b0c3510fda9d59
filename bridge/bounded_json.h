// Limits on what a page may hand the bridge, checked while the input is read and before
// anything walks it recursively (copying, writing out or comparing a JSON value recurses
// once per nesting level, so an unbounded value could exhaust the stack).
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.h"

namespace cuspira::bridge {

// The deepest nesting of arrays and objects a request may carry, counting the outermost
// container as level 1. Real command arguments are a few levels deep.
inline constexpr std::size_t kMaxJsonDepth = 256;

// The largest request a page may send: a scheme request body or a message text. An
// image of 4096 x 4096 RGBA pixels fits.
inline constexpr std::size_t kMaxRequestBytes = std::size_t{64} << 20;

struct BoundedJson {
  nlohmann::json value;
  // Containers nested deeper than the limit were read but not built: `value` holds null
  // in their place.
  bool too_deep = false;
};

// Parses JSON text without recursion. Any thread; pure. Fails with a short message when
// the text is not one JSON value.
Result<BoundedJson> parse_bounded_json(std::string_view text,
                                       std::size_t max_depth = kMaxJsonDepth);

// The error texts a request gets for crossing a limit.
std::string too_deep_message();
std::string too_large_message(std::string_view what);

}  // namespace cuspira::bridge
