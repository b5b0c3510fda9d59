/*
 * Turns the user's locale names into an ordered list of spelling languages without duplicates.
 * Each name is cut down and checked, then entered in full and as its bare language; a name that
 * fails the check adds nothing.
 */
#include "shell/spelling_policy.h"

#include <algorithm>

namespace casement::spelling {
namespace {

bool lower_letters(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool upper_letters_or_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// "de_AT.UTF-8@euro" → "de_AT"; "" when what is left is not "ll" or "ll_CC" (two or three
// lower-case letters, then an upper-case region or a three-digit area).
std::string language_of(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  const std::size_t bar = name.find('_');
  const std::string_view language = name.substr(0, bar);
  // The length test drops "C" (one letter) and "POSIX" (five).
  if (language.size() < 2 || language.size() > 3 || !lower_letters(language)) return {};
  if (bar == std::string_view::npos) return std::string(language);
  const std::string_view region = name.substr(bar + 1);
  if (region.size() < 2 || region.size() > 3 || !upper_letters_or_digits(region)) return {};
  return std::string(name);
}

void add(std::vector<std::string>& out, std::string language) {
  if (language.empty()) return;
  if (std::find(out.begin(), out.end(), language) == out.end()) out.push_back(std::move(language));
}

}  // namespace

std::vector<std::string> candidate_languages(std::span<const std::string_view> locale_names) {
  std::vector<std::string> out;
  for (std::string_view name : locale_names) {
    std::string language = language_of(name);
    if (language.empty()) continue;
    // Copied before the next line moves `language` away. The names "de_AT.UTF-8", "de_DE", "de"
    // give "de_AT", "de", "de_DE": the bare language follows the first name that has it.
    const std::string bare = language.substr(0, language.find('_'));
    add(out, std::move(language));
    add(out, bare);
  }
  return out;
}

}  // namespace casement::spelling
