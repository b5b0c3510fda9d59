// The per-launch invoke key: every bridge request must carry it, so that only pages
// that received the transport script can reach native commands. The key lives only in
// memory and in that script; it is never printed, logged or stored.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "common/result.h"

namespace cuspira::bridge {

// Fills `out` from the operating system's random source.
// Returns 0 on success, like getentropy(3), which is the default source.
using EntropySource = std::function<int(void* buffer, std::size_t length)>;

// Fills `out` with random bytes, asking `source` for at most 256 bytes at a time.
// Any thread. Fails with the source's error when a piece cannot be read.
Status fill_random(std::span<std::uint8_t> out, const EntropySource& source);

// Z85-encodes `bytes` (length a multiple of 4): each big-endian 32-bit word becomes five
// characters, most significant first. Other lengths give an error. Pure function.
Result<std::string> z85_encode(std::span<const std::uint8_t> bytes);

// A fresh 20-character key from 16 random bytes. Called once at start-up (main thread);
// a failure is fatal for the caller. The default source is getentropy(3).
Result<std::string> generate_invoke_key(const EntropySource& source = {});

}  // namespace cuspira::bridge
