// Spell checking in the web views (shell/spelling_policy.h): on, in the languages of the
// user's locale that have a dictionary installed; off, silently, when none has.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/main_thread.h"
#include "shell/gtk/gtk_internal.h"
#include "shell/spelling_policy.h"

namespace casement {
namespace {

// Loading dictionaries takes a moment of the main thread; it waits until the first page
// is under way.
gboolean set_up_spelling(gpointer data) {
  auto* context = static_cast<WebKitWebContext*>(data);
  std::vector<std::string_view> names;
  for (const char* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);
  const std::vector<std::string> languages = spelling::candidate_languages(names);
  std::vector<const char*> list;
  for (const std::string& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
  // The engine keeps only the languages it found a dictionary for.
  const char* const* kept = webkit_web_context_get_spell_checking_languages(context);
  webkit_web_context_set_spell_checking_enabled(context, kept && kept[0]);
  g_object_unref(context);
  return G_SOURCE_REMOVE;
}

}  // namespace

namespace gtk {

void install_spelling(WebKitWebView* view) {
  CUSPIRA_ASSERT_MAIN_THREAD();
  static bool done = false;  // the web context lives as long as the process
  if (std::exchange(done, true)) return;
  WebKitWebContext* context = webkit_web_view_get_context(view);
  g_idle_add_full(G_PRIORITY_LOW, set_up_spelling, g_object_ref(context), nullptr);
}

}  // namespace gtk
}  // namespace casement
