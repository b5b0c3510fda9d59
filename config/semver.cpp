// Semantic versions (https://semver.org/): parsing, printing and precedence.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.h"

namespace cuspira::config {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// The empty check is needed because std::all_of is true for an empty range.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

// A numeric core part: digits only, no leading zero, fits in 64 bits.
Result<std::uint64_t> parse_number(std::string_view s, std::string_view what) {
  if (!all_digits(s)) {
    return Error{std::string(what) + " must be a non-empty decimal number"};
  }
  if (s.size() > 1 && s[0] == '0') {
    return Error{std::string(what) + " must not have leading zeros"};
  }
  std::uint64_t value = 0;
  for (char c : s) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently. For
    // 18446744073709551615 the last step has value 1844674407370955161 and digit 5; (UINT64_MAX -
    // 5) / 10 is exactly that value, so it fits. A last digit of 6 lowers the bound by one and
    // fails.
    if (value > (UINT64_MAX - digit) / 10) {
      return Error{std::string(what) + " is too large"};
    }
    value = value * 10 + digit;
  }
  return value;
}

// Empty parts are kept so that callers can reject them: "1..2" gives "1", "" and "2", and empty
// text gives one empty part. The parts are views into the caller's text, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric pre-release identifiers must not
// have leading zeros (build metadata may).
Status check_identifiers(std::string_view s, bool is_pre_release) {
  const char* what = is_pre_release ? "pre-release" : "build metadata";
  for (std::string_view id : split_dots(s)) {
    if (id.empty()) return Error{std::string(what) + " has an empty identifier"};
    if (!std::all_of(id.begin(), id.end(), is_identifier_char)) {
      return Error{std::string(what) + " identifier '" + std::string(id) +
                   "' has characters other than [0-9A-Za-z-]"};
    }
    // "0" passes, and so does "0a", which is not numeric; "01" fails. compare_identifier depends
    // on this when it ranks numbers by length.
    if (is_pre_release && all_digits(id) && id.size() > 1 && id[0] == '0') {
      return Error{"pre-release identifier '" + std::string(id) + "' has a leading zero"};
    }
  }
  return ok_status();
}

// Precedence of two pre-release identifiers: numeric ones numerically and below
// alphanumeric ones, alphanumeric ones by ASCII order.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_num = all_digits(a), b_num = all_digits(b);
  if (a_num && b_num) {
    // No leading zeros, so the longer number is the larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // At equal length, character order is numeric order, so numbers of any size compare without
    // conversion or overflow.
    return a.compare(b) <=> 0;
  }
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// Emptiness is compared as a bool, where true ranks above false, so 1.0.0 comes out greater than
// 1.0.0-rc and two plain releases come out equal.
std::strong_ordering compare_pre_release(std::string_view a, std::string_view b) {
  // A version without a pre-release ranks above every pre-release of it.
  if (a.empty() || b.empty()) return a.empty() <=> b.empty();
  const auto as = split_dots(a), bs = split_dots(b);
  for (std::size_t i = 0; i < as.size() && i < bs.size(); ++i) {
    if (auto c = compare_identifier(as[i], bs[i]); c != 0) return c;
  }
  // All shared identifiers are equal, so the longer list ranks higher: "alpha" is below "alpha.1".
  return as.size() <=> bs.size();
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  // Build metadata is cut off before the dash is looked for, because it may contain dashes itself.
  // "1.2.3-rc.1+build-7" gives up "build-7" first, then "rc.1", and leaves "1.2.3".
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build_metadata = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    if (auto s = check_identifiers(v.build_metadata, false); !s) return Error{s.error()};
  }
  // Only the first dash separates, so "1.0.0-x-y" has the pre-release "x-y". With nothing after
  // the dash, the check sees one empty identifier and fails.
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (auto s = check_identifiers(v.pre_release, true); !s) return Error{s.error()};
  }
  const auto parts = split_dots(core);
  if (parts.size() != 3) {
    return Error{"version '" + std::string(text) + "' must have the form MAJOR.MINOR.PATCH"};
  }
  CUSPIRA_TRY(major, parse_number(parts[0], "major version"));
  CUSPIRA_TRY(minor, parse_number(parts[1], "minor version"));
  CUSPIRA_TRY(patch, parse_number(parts[2], "patch version"));
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // parse rejects an empty part after "-" or "+", so a parsed version prints back as the text it
  // came from.
  if (!pre_release.empty()) s += "-" + pre_release;
  if (!build_metadata.empty()) s += "+" + build_metadata;
  return s;
}

// Build metadata takes no part, so 1.0.0+a and 1.0.0+b are also equal under operator==, although
// to_string tells them apart.
std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  return compare_pre_release(pre_release, other.pre_release);
}

}  // namespace cuspira::config
