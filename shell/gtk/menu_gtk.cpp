// Renders the menu model as the GtkApplication's menubar, with one application action
// per role. Separators become GMenu sections, so items that have no Linux meaning
// (Services, Hide Others) disappear without leaving doubled dividers. The Window and
// Help submenus have no system counterpart on GTK and render as ordinary submenus.
#include <array>
#include <string>
#include <vector>

#include "shell/gtk/gtk_internal.h"

namespace casement::gtk {
namespace {

struct RoleAction {
  MenuRole role;
  const char* name;
};

constexpr std::array<RoleAction, 15> kActions = {{
    {MenuRole::kAbout, "about"},
    {MenuRole::kServices, "services"},
    {MenuRole::kHide, "hide"},
    {MenuRole::kHideOthers, "hide-others"},
    {MenuRole::kQuit, "quit"},
    {MenuRole::kCloseWindow, "close-window"},
    {MenuRole::kUndo, "undo"},
    {MenuRole::kRedo, "redo"},
    {MenuRole::kCut, "cut"},
    {MenuRole::kCopy, "copy"},
    {MenuRole::kPaste, "paste"},
    {MenuRole::kSelectAll, "select-all"},
    {MenuRole::kToggleFullScreen, "toggle-fullscreen"},
    {MenuRole::kMinimize, "minimize"},
    {MenuRole::kZoom, "zoom"},
}};

const char* action_name(MenuRole role) {
  for (const auto& a : kActions) {
    if (a.role == role) return a.name;
  }
  return nullptr;
}

const char* editing_command(MenuRole role) {
  switch (role) {
    case MenuRole::kUndo:
      return WEBKIT_EDITING_COMMAND_UNDO;
    case MenuRole::kRedo:
      return WEBKIT_EDITING_COMMAND_REDO;
    case MenuRole::kCut:
      return WEBKIT_EDITING_COMMAND_CUT;
    case MenuRole::kCopy:
      return WEBKIT_EDITING_COMMAND_COPY;
    case MenuRole::kPaste:
      return WEBKIT_EDITING_COMMAND_PASTE;
    case MenuRole::kSelectAll:
      return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default:
      return nullptr;
  }
}

void show_about(App& app, GtkWindow* parent) {
  const auto& config = app.config();
  gtk_show_about_dialog(parent, "program-name", config.product_name().c_str(), "version",
                        config.version_text().c_str(), nullptr);
}

void toggle_maximized(GtkWindow* window) {
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

void toggle_fullscreen(GtkWindow* window) {
  if (gtk_window_is_fullscreen(window)) {
    gtk_window_unfullscreen(window);
  } else {
    gtk_window_fullscreen(window);
  }
}

}  // namespace

// Carries out a role on the front window (or the application).
void perform_menu_role(App& app, MenuRole role) {
  GtkWindow* front = gtk_application_get_active_window(app.impl().gtk_app);
  if (const char* command = editing_command(role)) {
    // Edit items act on the focused web page: its text field or selection.
    if (WebKitWebView* view = active_web_view(app)) {
      webkit_web_view_execute_editing_command(view, command);
    }
    return;
  }
  switch (role) {
    case MenuRole::kAbout:
      return show_about(app, front);
    case MenuRole::kQuit:
      return app.quit();
    case MenuRole::kCloseWindow:
      if (front) gtk_window_close(front);
      return;
    case MenuRole::kHide:
    case MenuRole::kMinimize:
      if (front) gtk_window_minimize(front);
      return;
    case MenuRole::kZoom:
      if (front) toggle_maximized(front);
      return;
    case MenuRole::kToggleFullScreen:
      if (front) toggle_fullscreen(front);
      return;
    default:
      return;
  }
}

namespace {

struct ActionTarget {
  App* app;
  MenuRole role;
};

void on_action(GSimpleAction*, GVariant*, gpointer data) {
  auto* target = static_cast<ActionTarget*>(data);
  try {
    perform_menu_role(*target->app, target->role);
  } catch (...) {
  }
}

void add_actions(App& app) {
  GActionMap* map = G_ACTION_MAP(app.impl().gtk_app);
  for (const auto& a : kActions) {
    if (!role_supported_on_linux(a.role)) continue;
    GSimpleAction* action = g_simple_action_new(a.name, nullptr);
    g_signal_connect_data(
        action, "activate", G_CALLBACK(on_action), new ActionTarget{&app, a.role},
        [](gpointer data, GClosure*) { delete static_cast<ActionTarget*>(data); }, GConnectFlags{});
    g_action_map_add_action(map, G_ACTION(action));
    g_object_unref(action);
  }
}

// One menu entry. Edit shortcuts are only shown: registered as application accelerators
// they would be taken from the page before its text fields see them, while the web view
// already handles them natively (and the page's own key handlers keep working).
GMenuItem* render_item(App& app, const MenuItem& item) {
  std::string detailed = std::string("app.") + action_name(item.role);
  GMenuItem* entry = g_menu_item_new(gtk_mnemonic_text(item.text).c_str(), detailed.c_str());
  std::vector<std::string> accels = gtk_accelerators(item);
  if (accels.empty()) return entry;
  if (is_edit_role(item.role)) {
    g_menu_item_set_attribute(entry, "accel", "s", accels.front().c_str());
    return entry;
  }
  std::vector<const char*> list;
  for (const auto& accel : accels) list.push_back(accel.c_str());
  list.push_back(nullptr);
  gtk_application_set_accels_for_action(app.impl().gtk_app, detailed.c_str(), list.data());
  return entry;
}

void flush_section(GMenu* menu, GMenu*& section) {
  if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) {
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
  }
  g_object_unref(section);
  section = g_menu_new();
}

GMenu* render_submenu(App& app, const MenuItem& submenu) {
  GMenu* menu = g_menu_new();
  GMenu* section = g_menu_new();
  for (const auto& child : submenu.children) {
    if (child.kind == MenuItem::Kind::kSeparator) {
      flush_section(menu, section);
    } else if (child.kind == MenuItem::Kind::kSubmenu) {
      GMenu* nested = render_submenu(app, child);
      g_menu_append_submenu(section, gtk_mnemonic_text(child.text).c_str(), G_MENU_MODEL(nested));
      g_object_unref(nested);
    } else if (role_supported_on_linux(child.role) && action_name(child.role)) {
      GMenuItem* entry = render_item(app, child);
      g_menu_append_item(section, entry);
      g_object_unref(entry);
    }
  }
  flush_section(menu, section);
  g_object_unref(section);
  return menu;
}

struct EditKeys {
  const MenuModel* menu;
  WebKitWebView* view;
};

bool matches(const std::string& accel, guint keyval, GdkModifierType state) {
  guint want_key = 0;
  GdkModifierType want_mods{};
  if (!gtk_accelerator_parse(accel.c_str(), &want_key, &want_mods)) return false;
  const auto mods = static_cast<GdkModifierType>(state & gtk_accelerator_get_default_mod_mask());
  return gdk_keyval_to_lower(keyval) == gdk_keyval_to_lower(want_key) && mods == want_mods;
}

// The editing command whose menu shortcut is this key, or nullptr.
const char* edit_command_for_key(const MenuModel& menu, guint keyval, GdkModifierType state) {
  for (const auto& submenu : menu.submenus) {
    for (const auto& item : submenu.children) {
      if (!is_edit_role(item.role)) continue;
      for (const auto& accel : gtk_accelerators(item)) {
        if (matches(accel, keyval, state)) return editing_command(item.role);
      }
    }
  }
  return nullptr;
}

// Sees only keys the page left unhandled (the web view passes those on to its window):
// an editing shortcut the engine has no binding for (undo, redo) runs its command.
gboolean on_unhandled_key(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                          gpointer data) {
  auto* keys = static_cast<EditKeys*>(data);
  const char* command = edit_command_for_key(*keys->menu, keyval, state);
  if (!command) return GDK_EVENT_PROPAGATE;
  webkit_web_view_execute_editing_command(keys->view, command);
  return GDK_EVENT_STOP;
}

}  // namespace

void install_edit_keys(App& app, GtkWindow* window, WebKitWebView* view) {
  const MenuModel* menu = app.menu();
  if (!menu) return;
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_BUBBLE);
  g_signal_connect_data(
      keys, "key-pressed", G_CALLBACK(on_unhandled_key), new EditKeys{menu, view},
      [](gpointer data, GClosure*) { delete static_cast<EditKeys*>(data); }, GConnectFlags{});
  gtk_widget_add_controller(GTK_WIDGET(window), keys);
}

void install_menu(App& app, const MenuModel& model) {
  add_actions(app);
  GMenu* bar = g_menu_new();
  for (const auto& submenu : model.submenus) {
    GMenu* menu = render_submenu(app, submenu);
    g_menu_append_submenu(bar, gtk_mnemonic_text(submenu.text).c_str(), G_MENU_MODEL(menu));
    g_object_unref(menu);
  }
  gtk_application_set_menubar(app.impl().gtk_app, G_MENU_MODEL(bar));
  g_object_unref(bar);
}

}  // namespace casement::gtk
