// Host parsing and serialisation (https://url.spec.whatwg.org/#hosts-(domains-and-ip-addresses)).
// Internal to the URL library; every function is pure and callable from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cuspira::url::detail {

// Error texts are static strings so that a failed parse allocates nothing.
using HostError = const char*;

// https://url.spec.whatwg.org/#concept-host-parser followed by
// https://url.spec.whatwg.org/#concept-host-serializer: appends the serialised host
// of `input` (still percent-encoded, well-formed UTF-8) to `out`. `is_opaque` is true
// for non-special schemes. Returns nullptr on success; on failure `out` may hold a
// partial host and the caller discards it.
HostError parse_host(std::string_view input, bool is_opaque, std::string& out);

// https://url.spec.whatwg.org/#concept-domain-to-ascii with beStrict = false,
// appending the result to `out`. `domain` must be well-formed UTF-8.
HostError domain_to_ascii(std::string_view domain, std::string& out);

// https://url.spec.whatwg.org/#concept-ipv4-parser; nullopt on failure.
std::optional<std::uint32_t> parse_ipv4(std::string_view input);
// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input);

using Ipv6Address = std::array<std::uint16_t, 8>;
// https://url.spec.whatwg.org/#concept-ipv6-parser (input without brackets).
std::optional<Ipv6Address> parse_ipv6(std::string_view input);

// https://url.spec.whatwg.org/#concept-ipv4-serializer and #concept-ipv6-serializer
// (the latter without brackets).
void serialize_ipv4(std::uint32_t address, std::string& out);
void serialize_ipv6(const Ipv6Address& address, std::string& out);

}  // namespace cuspira::url::detail
