// Giving freed memory back after page loads. Starting up and loading a page allocate and
// free a lot of short-lived memory in this process (the engine's UI side, GTK's
// rendering); glibc's allocator keeps freed pages that are not at the top of the heap, so
// the process would go on carrying megabytes it no longer uses. A moment after a
// main-frame load has finished, malloc_trim hands them back to the system.
#include <cstdlib>  // defines __GLIBC__ with glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "shell/gtk/gtk_internal.h"

namespace casement::gtk {
namespace {

// Long enough for the page's first scripts and paints to have run and freed what they
// allocated; a load finishing meanwhile postpones the trim.
constexpr guint kTrimDelayMs = 2000;

struct HeapTrim {
  guint source = 0;
};

gboolean trim_now(gpointer data) {
  static_cast<HeapTrim*>(data)->source = 0;
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
  return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* trim = static_cast<HeapTrim*>(data);
  if (trim->source) g_source_remove(trim->source);
  trim->source = g_timeout_add_full(G_PRIORITY_LOW, kTrimDelayMs, trim_now, trim, nullptr);
}

void delete_trim(gpointer data, GClosure*) {
  auto* trim = static_cast<HeapTrim*>(data);
  if (trim->source) g_source_remove(trim->source);
  delete trim;
}

}  // namespace

void install_heap_trim(WebKitWebView* view) {
  g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_changed), new HeapTrim,
                        delete_trim, GConnectFlags{});
}

}  // namespace casement::gtk
