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

// Loading dictionaries takes the main thread for 0.1-0.2 s; it waits until the first page
// has finished loading (or failed), so that it never delays the first paint. Nobody types
// into a page before it shows.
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
  // The web context lives as long as the process: set up once, after the first load that
  // finishes in any web view (a view that goes before its load finishes leaves it to the
  // next one).
  static bool done = false;
  if (done) return;
  g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView* loaded, WebKitLoadEvent event, gpointer) {
        if (event != WEBKIT_LOAD_FINISHED) return;
        g_signal_handlers_disconnect_by_data(loaded, &done);
        if (std::exchange(done, true)) return;
        WebKitWebContext* context = webkit_web_view_get_context(loaded);
        g_idle_add_full(G_PRIORITY_LOW, set_up_spelling, g_object_ref(context), nullptr);
      }),
      &done);
}

}  // namespace gtk
}  // namespace casement
