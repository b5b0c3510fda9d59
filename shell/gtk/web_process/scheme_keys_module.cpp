// The module the engine loads into each of its web processes. It holds the windows'
// scheme address rules (shell/scheme_keys.h), given by the program when the process
// starts, and stops a request that breaks one before it leaves the page's process: its
// body, which may be many megabytes, is never copied to the program. The page sees a
// failed request (a network error).
//
// Runs in the web process: no program state, no work on the program's main loop.
#include <glib.h>
#include <webkit/webkit-web-process-extension.h>

#include <vector>

#include "shell/gtk/web_process/scheme_keys_data.h"
#include "shell/scheme_keys.h"

namespace {

// Read once, when the process starts and before any page exists; read-only after.
std::vector<casement::SchemeUrlKeys>& rules() {
  static std::vector<casement::SchemeUrlKeys> all;
  return all;
}

gboolean on_send_request(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;  // lower case
  if (scheme == nullptr) return FALSE;
  for (const casement::SchemeUrlKeys& rule : rules()) {
    if (rule.scheme == scheme) return casement::url_key_passes(rule, uri) ? FALSE : TRUE;
  }
  return FALSE;  // TRUE stops the request here
}

void on_page_created(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, const GVariant* data) {
  rules() = casement::gtk::scheme_url_keys_from_variant(const_cast<GVariant*>(data));
  if (rules().empty()) return;
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
