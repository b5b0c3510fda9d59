/*
 * Checks url_key_passes, which decides whether an address may leave the page. It passes only if
 * its query, the part after the first "?" and before any "#", equals one of the rule's keys in
 * full. The comparison is made on the text as written, without decoding or case folding.
 */
#include "shell/scheme_keys.h"

#include <gtest/gtest.h>

namespace casement {
namespace {

struct Row {
  const char* name;
  const char* uri;
  bool passes;
};

TEST(SchemeUrlKeys, OnlyAnAddressWhoseQueryIsOneOfTheKeysLeavesThePage) {
  // The first key holds an escaped question mark. "k3y?1" and "k3y%3f1" mean the same once
  // decoded, but differ as text and are refused.
  const SchemeUrlKeys rule{"ipc", {"k3y%3F1", "other2"}};
  const Row rows[] = {
      {"the first key", "ipc://localhost/plugin%3Awindow%7Ctitle?k3y%3F1", true},
      {"the second key", "ipc://localhost/cmd?other2", true},
      {"a key and a fragment", "ipc://localhost/cmd?other2#part", true},
      {"no query", "ipc://localhost/cmd", false},
      {"an empty query", "ipc://localhost/cmd?", false},
      {"a made-up key", "ipc://localhost/cmd?made-up-key", false},
      {"a key's beginning", "ipc://localhost/cmd?k3y", false},
      {"a key and more", "ipc://localhost/cmd?other2&x=1", false},
      {"a key before the query", "ipc://localhost/other2?", false},
      {"a key in the fragment only", "ipc://localhost/cmd#?other2", false},
      {"the key decoded", "ipc://localhost/cmd?k3y?1", false},
      {"the key lower-cased", "ipc://localhost/cmd?k3y%3f1", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(url_key_passes(rule, row.uri), row.passes) << row.name;
  }
}

TEST(SchemeUrlKeys, AnEmptyKeyLetsNothingThrough) {
  const SchemeUrlKeys rule{"ipc", {""}};
  EXPECT_FALSE(url_key_passes(rule, "ipc://localhost/cmd?"));
  // A rule without keys refuses as well; an empty list does not mean that no key is required.
  EXPECT_FALSE(url_key_passes(SchemeUrlKeys{"ipc", {}}, "ipc://localhost/cmd?"));
}

}  // namespace
}  // namespace casement
