// The plain pass of the URL parser: most addresses met in practice are plain
// "http(s)://host[:port][/path][?query][#fragment]" text that the full state machine
// would copy unchanged (apart from lower-casing the host and dropping a default port).
// This pass recognises that shape in one scan and builds the record directly.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "url/url.h"

namespace cuspira::url::detail {

// Inputs beyond this size are refused ("URL too long") so that every offset fits 32 bits
// even after percent-encoding triples the length.
inline constexpr std::size_t kMaxInput = std::size_t{1} << 30;

// The URL of `input` when it has the plain shape, else nothing; whatever the base, since
// such an input is absolute. Anything that could make the full parser do more than copy
// (credentials, IP addresses, punycode or non-ASCII hosts, dot segments, bytes that get
// percent-encoded, backslashes, spaces and controls, a port with a leading zero, ...)
// gives nothing, and the caller runs the full parser, which gives the same URL for every
// input this accepts. Any thread.
std::optional<Url> parse_plain(std::string_view input);

// The full state machine alone, without the plain pass: what `parse` returns for inputs
// parse_plain declines. For tests that compare the two. Any thread.
Result<Url> parse_with_states(std::string_view input, const Url* base);

}  // namespace cuspira::url::detail
