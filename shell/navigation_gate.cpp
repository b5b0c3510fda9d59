#include "shell/navigation_gate.h"

#include <array>
#include <string>

namespace casement {
namespace {

constexpr std::array<std::string_view, 4> kWebSchemes = {"http", "https", "ws", "wss"};

bool is_c0_or_space(unsigned char c) { return c <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_scheme_char(char c) {
  return is_ascii_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

bool unparsed_address_proceeds(std::string_view text) {
  while (!text.empty() && is_c0_or_space(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  // The scheme: an ASCII letter, then scheme characters, up to the first ':'.
  std::string scheme;
  for (char c : text) {
    if (is_tab_or_newline(c)) continue;
    if (c == ':') {
      for (std::string_view web : kWebSchemes) {
        if (scheme == web) return false;
      }
      return true;
    }
    if (scheme.empty() ? !is_ascii_alpha(c) : !is_scheme_char(c)) return true;
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // No web scheme is longer than this: the rest cannot change the answer.
    if (scheme.size() > 5) return true;
  }
  return true;
}

}  // namespace casement
