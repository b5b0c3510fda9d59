/*
 * Decides whether a request address carries one of a rule's keys as its whole query, going through
 * the whole list even after a match.
 */
#include "shell/scheme_keys.h"

#include <cstddef>

namespace casement {
namespace {

// Constant time in the length of `expected`, whatever `received` holds.
bool same_key(std::string_view received, std::string_view expected) {
  // The loop stops at the length of `expected`, so only this starting value rejects a longer
  // `received` that begins with the key.
  unsigned char diff = received.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const char got = i < received.size() ? received[i] : '\0';
    diff |= static_cast<unsigned char>(got ^ expected[i]);
  }
  return diff == 0;
}

}  // namespace

bool url_key_passes(const SchemeUrlKeys& rule, std::string_view uri) {
  uri = uri.substr(0, uri.find('#'));
  const std::size_t question = uri.find('?');
  if (question == std::string_view::npos) return false;
  const std::string_view query = uri.substr(question + 1);
  bool known = false;
  for (const std::string& value : rule.values) {
    // An empty key would otherwise match an address that ends in a bare "?".
    if (!value.empty() && same_key(query, value)) known = true;
  }
  return known;
}

}  // namespace casement
