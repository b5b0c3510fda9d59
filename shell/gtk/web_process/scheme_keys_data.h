// How the program hands its scheme address rules (shell/scheme_keys.h) to the module in
// each web process: a GVariant of type a(sas), one (scheme, keys) per rule. Shared by
// both ends, header-only.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

#include "shell/scheme_keys.h"

namespace casement::gtk {

inline constexpr const char* kSchemeUrlKeysType = "a(sas)";

// A new floating variant holding `rules`.
inline GVariant* scheme_url_keys_to_variant(const std::vector<SchemeUrlKeys>& rules) {
  GVariantBuilder all;
  g_variant_builder_init(&all, G_VARIANT_TYPE(kSchemeUrlKeysType));
  for (const SchemeUrlKeys& rule : rules) {
    GVariantBuilder values;
    g_variant_builder_init(&values, G_VARIANT_TYPE("as"));
    for (const std::string& value : rule.values) {
      g_variant_builder_add(&values, "s", value.c_str());
    }
    g_variant_builder_add(&all, "(sas)", rule.scheme.c_str(), &values);
  }
  return g_variant_builder_end(&all);
}

// The rules in `data`; none when it is absent or of another type.
inline std::vector<SchemeUrlKeys> scheme_url_keys_from_variant(GVariant* data) {
  std::vector<SchemeUrlKeys> rules;
  if (data == nullptr || !g_variant_is_of_type(data, G_VARIANT_TYPE(kSchemeUrlKeysType))) {
    return rules;
  }
  GVariantIter it;
  g_variant_iter_init(&it, data);
  const char* scheme = nullptr;
  GVariantIter* values = nullptr;
  while (g_variant_iter_next(&it, "(&sas)", &scheme, &values)) {
    SchemeUrlKeys rule{scheme, {}};
    const char* value = nullptr;
    while (g_variant_iter_next(values, "&s", &value)) rule.values.emplace_back(value);
    g_variant_iter_free(values);
    rules.push_back(std::move(rule));
  }
  return rules;
}

}  // namespace casement::gtk
