/*
 * Checks candidate_languages, which turns locale names into the language codes to try for
 * spelling. Codeset and modifier are cut off, the bare language follows its regional form, and
 * repeats are dropped while the order of first appearance is kept.
 */
#include "shell/spelling_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace casement::spelling {
namespace {

struct Row {
  const char* name;
  std::vector<std::string_view> locale_names;
  std::vector<std::string> languages;
};

TEST(SpellingLanguages, TheLanguagesOfTheUsersLocale) {
  // In the first row "de_AT.UTF-8" already yields de_AT and de, so the next three names add
  // nothing. A malformed name is dropped whole: "en_us" does not even leave "en" behind.
  const Row rows[] = {
      {"the toolkit's list for de_AT.UTF-8",
       {"de_AT.UTF-8", "de_AT", "de.UTF-8", "de", "C"},
       {"de_AT", "de"}},
      {"LANGUAGE with two languages",
       {"fr_CA", "fr", "en_GB", "en", "C"},
       {"fr_CA", "fr", "en_GB", "en"}},
      {"a modifier", {"ca_ES@valencia", "ca", "C"}, {"ca_ES", "ca"}},
      {"a codeset and a modifier", {"sr_RS.UTF-8@latin"}, {"sr_RS", "sr"}},
      {"a three-letter language", {"fil_PH.UTF-8"}, {"fil_PH", "fil"}},
      {"a numeric area", {"es_419.UTF-8"}, {"es_419", "es"}},
      {"only C: none", {"C"}, {}},
      {"POSIX and C.UTF-8: none", {"POSIX", "C.UTF-8"}, {}},
      {"nothing at all", {}, {}},
      {"not language codes are left out",
       {"English", "EN_us", "e", "en_", "en_us", "../../etc/passwd", "en_US\n"},
       {}},
      {"injection: a separator in the name", {"en_US;rm", "en US"}, {}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(candidate_languages(row.locale_names), row.languages) << row.name;
  }
}

}  // namespace
}  // namespace casement::spelling
