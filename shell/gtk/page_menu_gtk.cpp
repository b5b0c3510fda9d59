// Page menus on GTK. Every item a page creates becomes an application action
// ("app.menu-item-<rid>"), so it can be activated from a menubar, a popover or over the
// application's exported org.gtk.Actions D-Bus interface; Check items are stateful
// boolean actions, so GTK draws their check mark. A menu on screen (the application
// menubar, a window's own menubar, an open popover) is one GMenu that is refilled from the
// tree whenever text, accelerator, icon or structure change below it; enabled and checked
// state travel through the actions alone.
#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/gtk/gtk_internal.h"
#include "shell/image_decode.h"
#include "shell/page_menu_view.h"

namespace casement {
namespace {

using gtk::guarded;

constexpr const char* kMenubarKey = "casement-page-menubar";

std::string detailed(const PageMenuNode& node) { return "app." + PageMenuView::action_name(node); }

GdkTexture* texture_for(const Image& image) {
  GBytes* pixels = g_bytes_new(image.rgba().data(), image.rgba().size());
  GdkTexture* texture =
      gdk_memory_texture_new(static_cast<int>(image.width()), static_cast<int>(image.height()),
                             GDK_MEMORY_R8G8B8A8, pixels, image.width() * 4);
  g_bytes_unref(pixels);
  return texture;
}

// A PNG icon of an image, or nullptr when the image cannot be encoded.
GIcon* icon_for(const Image& image) {
  const std::vector<std::uint8_t> encoded = encode_png(image);
  if (encoded.empty()) return nullptr;
  GBytes* png = g_bytes_new(encoded.data(), encoded.size());
  GIcon* icon = g_bytes_icon_new(png);
  g_bytes_unref(png);
  return icon;
}

std::string custom_id(const PageMenuNode& node) { return "icon-" + std::to_string(node.rid()); }

std::string shown_text(const PageMenuNode& node) {
  auto text = node.text();
  return gtk_mnemonic_text(text.ok() ? *text : "");
}

void fill(GMenu* menu, const PageMenuNode& container, bool sections, bool icon_widgets);

GMenuItem* render_entry(const PageMenuNode& node, bool icon_widgets) {
  const std::string text = shown_text(node);
  if (node.menu_kind() == PageMenuKind::kSubmenu) {
    GMenu* sub = g_menu_new();
    fill(sub, node, true, icon_widgets);
    GMenuItem* entry = g_menu_item_new_submenu(text.c_str(), G_MENU_MODEL(sub));
    g_object_unref(sub);
    g_menu_item_set_attribute(entry, "submenu-action", "s", detailed(node).c_str());
    return entry;
  }
  GMenuItem* entry = g_menu_item_new(text.c_str(), detailed(node).c_str());
  if (auto accel = node.accelerator(); accel.ok() && *accel) {
    g_menu_item_set_attribute(entry, "accel", "s", (*accel)->gtk().c_str());
  }
  if (auto image = node.icon(); image.ok() && *image) {
    // GTK's menus draw no icon beside a label: the shell's own popovers and window
    // menubars put an entry widget in the item's place (see add_icon_widgets), so they
    // never read "icon". The application menubar, drawn by GTK alone, and other readers
    // of its model have "icon".
    if (icon_widgets) {
      g_menu_item_set_attribute(entry, "custom", "s", custom_id(node).c_str());
    } else if (GIcon* icon = icon_for(**image)) {
      g_menu_item_set_icon(entry, icon);
      g_object_unref(icon);
    }
  }
  return entry;
}

// Whether a child is left out of what GTK shows (a predefined item with no Linux meaning).
bool hidden(const PageMenuNode& node) {
  auto item = node.predefined();
  return item && !predefined_item_supported_on_linux(*item);
}

bool is_separator(const PageMenuNode& node) {
  return node.predefined() == PredefinedItem::kSeparator;
}

void flush_section(GMenu* menu, GMenu*& section) {
  if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) {
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
  }
  g_object_unref(section);
  section = g_menu_new();
}

// Refills `menu` with the children of `container`. Separators end a section (GTK draws
// the divider between sections); a menubar (`sections` false) has no dividers.
void fill(GMenu* menu, const PageMenuNode& container, bool sections, bool icon_widgets) {
  g_menu_remove_all(menu);
  GMenu* section = g_menu_new();
  for (const auto& child : container.children()) {
    if (is_separator(*child)) {
      if (sections) flush_section(menu, section);
      continue;
    }
    if (hidden(*child)) continue;
    GMenuItem* entry = render_entry(*child, icon_widgets);
    g_menu_append_item(sections ? section : menu, entry);
    g_object_unref(entry);
  }
  if (sections) flush_section(menu, section);
  g_object_unref(section);
}

void on_icon_entry_clicked(GtkButton* button, gpointer) {
  GtkWidget* popover = gtk_widget_get_ancestor(GTK_WIDGET(button), GTK_TYPE_POPOVER);
  if (popover) gtk_popover_popdown(GTK_POPOVER(popover));
}

// The entry of an Icon item in the shell's menus: its image and text, activating its
// action like any other entry.
GtkWidget* icon_entry(const PageMenuNode& node, const Image& image) {
  GtkWidget* button = gtk_button_new();
  gtk_button_set_has_frame(GTK_BUTTON(button), FALSE);
  gtk_actionable_set_action_name(GTK_ACTIONABLE(button), detailed(node).c_str());
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GdkTexture* texture = texture_for(image);
  GtkWidget* picture = gtk_image_new_from_paintable(GDK_PAINTABLE(texture));
  g_object_unref(texture);
  gtk_image_set_pixel_size(GTK_IMAGE(picture), 16);
  gtk_box_append(GTK_BOX(box), picture);
  gtk_box_append(GTK_BOX(box), gtk_label_new_with_mnemonic(shown_text(node).c_str()));
  gtk_button_set_child(GTK_BUTTON(button), box);
  g_signal_connect(button, "clicked", G_CALLBACK(on_icon_entry_clicked), nullptr);
  return button;
}

// Places the entries of the Icon items below `root` into a popover menu or menubar built
// from its model; `add` is gtk_popover_menu_add_child or gtk_popover_menu_bar_add_child.
// An entry whose slot is not found is not taken, so ours is held across the call and
// dropped after it.
template <typename Add>
void add_icon_widgets(const PageMenuNode& root, Add add) {
  for (const auto& child : root.children()) {
    if (auto image = child->icon(); image.ok() && *image) {
      GtkWidget* entry = icon_entry(*child, **image);
      g_object_ref_sink(entry);
      add(entry, custom_id(*child).c_str());
      g_object_unref(entry);
    }
    add_icon_widgets(*child, add);
  }
}

// Rebuilds a shown popover or menubar from its refilled model, with its icon entries.
void redecorate(GtkWidget* widget, GMenu* menu, const PageMenuNode& root) {
  if (!widget) return;
  if (GTK_IS_POPOVER_MENU(widget)) {
    gtk_popover_menu_set_menu_model(GTK_POPOVER_MENU(widget), nullptr);
    gtk_popover_menu_set_menu_model(GTK_POPOVER_MENU(widget), G_MENU_MODEL(menu));
    add_icon_widgets(root, [widget](GtkWidget* entry, const char* id) {
      gtk_popover_menu_add_child(GTK_POPOVER_MENU(widget), entry, id);
    });
  } else if (GTK_IS_POPOVER_MENU_BAR(widget)) {
    // A menubar takes no null model: an empty one makes it let go of the old entries.
    GMenu* empty = g_menu_new();
    gtk_popover_menu_bar_set_menu_model(GTK_POPOVER_MENU_BAR(widget), G_MENU_MODEL(empty));
    g_object_unref(empty);
    gtk_popover_menu_bar_set_menu_model(GTK_POPOVER_MENU_BAR(widget), G_MENU_MODEL(menu));
    add_icon_widgets(root, [widget](GtkWidget* entry, const char* id) {
      gtk_popover_menu_bar_add_child(GTK_POPOVER_MENU_BAR(widget), entry, id);
    });
  }
}

// Items below `root` whose accelerators should answer while `root` is a menubar.
void collect_accels(const PageMenuNode& root, std::map<std::string, std::string>& out) {
  for (const auto& child : root.children()) {
    if (auto accel = child->accelerator(); accel.ok() && *accel) {
      out[detailed(*child)] = (*accel)->gtk();
    }
    collect_accels(*child, out);
  }
}

void present_all(App& app) {
  for (auto& [label, window] : app.impl().windows) {
    if (window->impl().window) gtk_window_present(window->impl().window);
  }
}

// One menu on screen.
struct Shown {
  std::shared_ptr<PageMenuNode> root;
  GMenu* menu = nullptr;  // owned
  std::uint64_t subscription = 0;
  // The popover or window menubar drawing it, if ours; a popup's popover is owned by its
  // parent widget.
  GtkWidget* widget = nullptr;
};

class GtkPageMenus final : public PageMenuView, public std::enable_shared_from_this<GtkPageMenus> {
 public:
  explicit GtkPageMenus(App& app) : app_(app) {}
  ~GtkPageMenus() override;

  void adopt(const std::shared_ptr<PageMenuNode>& node) override;
  std::shared_ptr<PageMenuNode> set_app_menu(std::shared_ptr<PageMenuNode> menu) override;
  cuspira::Result<std::shared_ptr<PageMenuNode>> set_window_menu(
      Window& window, std::shared_ptr<PageMenuNode> menu) override;
  cuspira::Status popup(const std::shared_ptr<PageMenuNode>& menu, Window& window,
                        std::optional<PagePoint> at) override;
  void perform(PredefinedItem item) override;
  // Forgets a popup once it has closed.
  void close_popup(GtkWidget* popover);
  // Forgets the page menubar of a window that has gone.
  void forget_window(const std::string& label);

 private:
  struct Adopted {
    std::weak_ptr<PageMenuNode> node;
    GSimpleAction* action = nullptr;  // owned reference; null for a Menu
    std::uint64_t subscription = 0;
  };

  GtkApplication* gtk_app() { return app_.impl().gtk_app; }
  // `icon_widgets`: the menu is drawn by a popover or menubar of ours, which places the
  // Icon items' own entries (see add_icon_widgets).
  std::unique_ptr<Shown> show(std::shared_ptr<PageMenuNode> root, bool sections, bool icon_widgets);
  void hide(std::unique_ptr<Shown>& shown);
  void forget(PageMenuNode& node);
  void mirror(const PageMenuNode& node, PageMenuChange what);
  void refresh_accels();
  void update_window_menubars();
  bool has_window_menu(const std::string& label) const { return window_menus_.count(label) > 0; }

  App& app_;
  std::map<ResourceId, Adopted> adopted_;
  std::unique_ptr<Shown> app_menu_;
  bool default_saved_ = false;
  GMenuModel* default_menubar_ = nullptr;  // owned reference, may be null
  std::map<std::string, std::unique_ptr<Shown>> window_menus_;
  std::vector<std::unique_ptr<Shown>> popups_;
  std::set<std::string> accels_set_;
};

struct ActionData {
  std::weak_ptr<PageMenuNode> node;
};

void on_action_activate(GSimpleAction*, GVariant*, gpointer data) {
  guarded([&] {
    if (auto node = static_cast<ActionData*>(data)->node.lock()) node->activate();
  });
}

// A Check's state set from outside (org.gtk.Actions.SetState): the item takes it over
// without counting as an activation; the action follows the item.
void on_action_change_state(GSimpleAction*, GVariant* value, gpointer data) {
  guarded([&] {
    auto node = static_cast<ActionData*>(data)->node.lock();
    if (node && value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
      (void)node->set_checked(g_variant_get_boolean(value));
    }
  });
}

GtkPageMenus::~GtkPageMenus() {
  for (auto& [rid, adopted] : adopted_) {
    if (auto node = adopted.node.lock()) node->unsubscribe(adopted.subscription);
    if (adopted.action) g_object_unref(adopted.action);
  }
  hide(app_menu_);
  for (auto& [label, shown] : window_menus_) hide(shown);
  for (auto& shown : popups_) hide(shown);
  g_clear_object(&default_menubar_);
}

void GtkPageMenus::adopt(const std::shared_ptr<PageMenuNode>& node) {
  Adopted adopted;
  adopted.node = node;
  const std::string name = action_name(*node);
  const PageMenuKind kind = node->menu_kind();
  if (kind == PageMenuKind::kCheck || kind == PageMenuKind::kSubmenu) {
    // A Submenu's action tracks whether it is open (GTK's "submenu-action").
    const bool state = kind == PageMenuKind::kCheck && *node->checked();
    adopted.action =
        g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(state));
  } else if (kind != PageMenuKind::kMenu) {
    adopted.action = g_simple_action_new(name.c_str(), nullptr);
  }
  if (adopted.action) {
    g_simple_action_set_enabled(adopted.action, node->enabled().ok() && *node->enabled());
    if (kind != PageMenuKind::kSubmenu) {
      g_signal_connect_data(
          adopted.action, "activate", G_CALLBACK(on_action_activate), new ActionData{node},
          [](gpointer data, GClosure*) { delete static_cast<ActionData*>(data); }, GConnectFlags{});
    }
    if (kind == PageMenuKind::kCheck) {
      g_signal_connect_data(
          adopted.action, "change-state", G_CALLBACK(on_action_change_state), new ActionData{node},
          [](gpointer data, GClosure*) { delete static_cast<ActionData*>(data); }, GConnectFlags{});
    }
    g_action_map_add_action(G_ACTION_MAP(gtk_app()), G_ACTION(adopted.action));
  }
  PageMenuNode* raw = node.get();
  adopted.subscription =
      node->subscribe([this, raw](const PageMenuNode& changed, PageMenuChange what) {
        if (&changed == raw) mirror(changed, what);
      });
  std::weak_ptr<GtkPageMenus> weak = weak_from_this();
  node->set_close_hook([weak](PageMenuNode& closed) {
    if (auto view = weak.lock()) view->forget(closed);
  });
  adopted_[node->rid()] = adopted;
}

void GtkPageMenus::mirror(const PageMenuNode& node, PageMenuChange what) {
  auto it = adopted_.find(node.rid());
  if (it == adopted_.end() || !it->second.action) return;
  if (what == PageMenuChange::kEnabled) {
    g_simple_action_set_enabled(it->second.action, node.enabled().ok() && *node.enabled());
  } else if (what == PageMenuChange::kChecked) {
    g_simple_action_set_state(it->second.action,
                              g_variant_new_boolean(node.checked().ok() && *node.checked()));
  }
}

void GtkPageMenus::forget(PageMenuNode& node) {
  if (app_menu_ && app_menu_->root.get() == &node) set_app_menu(nullptr);
  for (auto it = window_menus_.begin(); it != window_menus_.end();) {
    // Both calls below erase this entry alone, so `next` stays valid.
    auto next = std::next(it);
    if (it->second && it->second->root.get() == &node) {
      auto window = app_.window(it->first);
      if (window && window->impl().window) {
        (void)set_window_menu(*window, nullptr);
      } else {
        forget_window(it->first);  // its window has gone
      }
    }
    it = next;
  }
  for (auto& shown : popups_) {
    if (shown->root.get() == &node && shown->widget) {
      gtk_popover_popdown(GTK_POPOVER(shown->widget));
    }
  }
  auto it = adopted_.find(node.rid());
  if (it == adopted_.end()) return;
  node.unsubscribe(it->second.subscription);
  if (it->second.action) {
    g_action_map_remove_action(G_ACTION_MAP(gtk_app()), action_name(node).c_str());
    g_object_unref(it->second.action);
  }
  adopted_.erase(it);
  refresh_accels();
}

std::unique_ptr<Shown> GtkPageMenus::show(std::shared_ptr<PageMenuNode> root, bool sections,
                                          bool icon_widgets) {
  auto shown = std::make_unique<Shown>();
  shown->root = std::move(root);
  shown->menu = g_menu_new();
  fill(shown->menu, *shown->root, sections, icon_widgets);
  GMenu* menu = shown->menu;
  std::weak_ptr<GtkPageMenus> weak = weak_from_this();
  PageMenuNode* raw_root = shown->root.get();
  Shown* raw_shown = shown.get();  // the subscription ends before `shown` does
  shown->subscription =
      shown->root->subscribe([weak, menu, raw_root, raw_shown, sections, icon_widgets](
                                 const PageMenuNode&, PageMenuChange what) {
        if (what == PageMenuChange::kEnabled || what == PageMenuChange::kChecked ||
            what == PageMenuChange::kClosed) {
          return;
        }
        fill(menu, *raw_root, sections, icon_widgets);
        redecorate(raw_shown->widget, menu, *raw_root);
        // Only a menubar (no `sections`) registers accelerators, and only structure and
        // accelerator changes change them.
        const bool accels_changed =
            what == PageMenuChange::kStructure || what == PageMenuChange::kAccelerator;
        if (!sections && accels_changed) {
          if (auto view = weak.lock()) view->refresh_accels();
        }
      });
  return shown;
}

void GtkPageMenus::hide(std::unique_ptr<Shown>& shown) {
  if (!shown) return;
  shown->root->unsubscribe(shown->subscription);
  g_clear_object(&shown->menu);
  shown.reset();
}

// Registers the accelerators of every item in a page menubar and clears those of items
// that left. Popup accelerators are only shown: a popup takes no keys while closed.
void GtkPageMenus::refresh_accels() {
  std::map<std::string, std::string> wanted;
  if (app_menu_) collect_accels(*app_menu_->root, wanted);
  for (auto& [label, shown] : window_menus_) collect_accels(*shown->root, wanted);
  for (const auto& action : accels_set_) {
    if (wanted.count(action)) continue;
    const char* none[] = {nullptr};
    gtk_application_set_accels_for_action(gtk_app(), action.c_str(), none);
  }
  accels_set_.clear();
  for (const auto& [action, accel] : wanted) {
    const char* list[] = {accel.c_str(), nullptr};
    gtk_application_set_accels_for_action(gtk_app(), action.c_str(), list);
    accels_set_.insert(action);
  }
}

// Windows without a menubar of their own show the application's, when there is one.
void GtkPageMenus::update_window_menubars() {
  const bool app_bar = gtk_application_get_menubar(gtk_app()) != nullptr;
  for (auto& [label, window] : app_.impl().windows) {
    GtkWindow* native = window->impl().window;
    if (!native || !GTK_IS_APPLICATION_WINDOW(native)) continue;
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(native),
                                            app_bar && !has_window_menu(label));
  }
}

std::shared_ptr<PageMenuNode> GtkPageMenus::set_app_menu(std::shared_ptr<PageMenuNode> menu) {
  std::shared_ptr<PageMenuNode> previous = app_menu_ ? app_menu_->root : nullptr;
  if (!default_saved_) {
    default_saved_ = true;
    default_menubar_ = gtk_application_get_menubar(gtk_app());
    if (default_menubar_) g_object_ref(default_menubar_);
  }
  std::unique_ptr<Shown> old = std::move(app_menu_);
  if (menu) {
    app_menu_ = show(std::move(menu), false, false);
    gtk_application_set_menubar(gtk_app(), G_MENU_MODEL(app_menu_->menu));
  } else {
    gtk_application_set_menubar(gtk_app(), default_menubar_);
  }
  hide(old);
  update_window_menubars();
  refresh_accels();
  return previous;
}

struct WindowData {
  std::weak_ptr<GtkPageMenus> view;
  std::string label;
};

// A window with a page menubar has gone: its menubar stops being shown.
void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* window = static_cast<WindowData*>(data);
  guarded([&] {
    if (auto view = window->view.lock()) view->forget_window(window->label);
  });
}

void GtkPageMenus::forget_window(const std::string& label) {
  auto it = window_menus_.find(label);
  if (it == window_menus_.end()) return;
  hide(it->second);
  window_menus_.erase(it);
  refresh_accels();
}

cuspira::Result<std::shared_ptr<PageMenuNode>> GtkPageMenus::set_window_menu(
    Window& window, std::shared_ptr<PageMenuNode> menu) {
  GtkWindow* native = window.impl().window;
  if (!native) return cuspira::Error{"window \"" + window.label() + "\" is closed"};
  auto& slot = window_menus_[window.label()];
  std::shared_ptr<PageMenuNode> previous = slot ? slot->root : nullptr;
  std::unique_ptr<Shown> old = std::move(slot);
  auto* bar = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(native), kMenubarKey));
  if (menu) {
    slot = show(std::move(menu), false, true);
    if (!bar) {
      // The window's content moves into a box below its own menubar.
      GtkWidget* content = gtk_window_get_child(native);
      if (content) g_object_ref(content);
      gtk_window_set_child(native, nullptr);
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
      bar = gtk_popover_menu_bar_new_from_model(G_MENU_MODEL(slot->menu));
      gtk_box_append(GTK_BOX(box), bar);
      if (content) {
        gtk_widget_set_vexpand(content, TRUE);
        gtk_box_append(GTK_BOX(box), content);
        g_object_unref(content);
      }
      gtk_window_set_child(native, box);
      g_object_set_data(G_OBJECT(native), kMenubarKey, bar);
      g_signal_connect_data(
          native, "destroy", G_CALLBACK(on_window_destroyed),
          new WindowData{weak_from_this(), window.label()},
          [](gpointer data, GClosure*) { delete static_cast<WindowData*>(data); }, GConnectFlags{});
    }
    slot->widget = bar;
    redecorate(bar, slot->menu, *slot->root);
    gtk_widget_set_visible(bar, TRUE);
  } else {
    window_menus_.erase(window.label());
    if (bar) {
      GMenu* empty = g_menu_new();
      gtk_popover_menu_bar_set_menu_model(GTK_POPOVER_MENU_BAR(bar), G_MENU_MODEL(empty));
      g_object_unref(empty);
      gtk_widget_set_visible(bar, FALSE);
    }
  }
  hide(old);
  update_window_menubars();
  refresh_accels();
  return previous;
}

// Where the pointer is over the web view, in its coordinates, if it is.
std::optional<PagePoint> pointer_over(GtkWidget* view) {
  GtkNative* native = gtk_widget_get_native(view);
  GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  double sx = 0, sy = 0;
  if (!surface || !pointer ||
      !gdk_surface_get_device_position(surface, pointer, &sx, &sy, nullptr)) {
    return std::nullopt;
  }
  double tx = 0, ty = 0;
  gtk_native_get_surface_transform(native, &tx, &ty);
  double vx = 0, vy = 0;
  if (!gtk_widget_translate_coordinates(GTK_WIDGET(native), view, sx - tx, sy - ty, &vx, &vy)) {
    return std::nullopt;
  }
  if (vx < 0 || vy < 0 || vx >= gtk_widget_get_width(view) || vy >= gtk_widget_get_height(view)) {
    return std::nullopt;
  }
  return PagePoint{vx, vy};
}

struct PopupData {
  std::weak_ptr<GtkPageMenus> view;
};

void GtkPageMenus::close_popup(GtkWidget* popover) {
  auto it = std::find_if(popups_.begin(), popups_.end(),
                         [&](const auto& shown) { return shown->widget == popover; });
  if (it == popups_.end()) return;
  hide(*it);
  popups_.erase(it);
  gtk_widget_unparent(popover);
}

void on_popup_closed(GtkPopover* popover, gpointer data) {
  // Unparenting inside "closed" would pull the popover out from under GTK; wait a turn.
  std::weak_ptr<GtkPageMenus> view = static_cast<PopupData*>(data)->view;
  g_object_ref(popover);
  gtk::post_to_main([view, popover] {
    if (auto v = view.lock()) v->close_popup(GTK_WIDGET(popover));
    g_object_unref(popover);
  });
}

cuspira::Status GtkPageMenus::popup(const std::shared_ptr<PageMenuNode>& menu, Window& window,
                                    std::optional<PagePoint> at) {
  GtkWidget* view = GTK_WIDGET(window.impl().web_view);
  if (!window.impl().window || !view) {
    return cuspira::Error{"window \"" + window.label() + "\" is closed"};
  }
  PagePoint point = at ? *at
                       : pointer_over(view).value_or(PagePoint{gtk_widget_get_width(view) / 2.0,
                                                               gtk_widget_get_height(view) / 2.0});
  auto shown = show(menu, true, true);
  GtkWidget* popover = gtk_popover_menu_new_from_model(G_MENU_MODEL(shown->menu));
  shown->widget = popover;
  redecorate(popover, shown->menu, *shown->root);
  gtk_widget_set_parent(popover, view);
  gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
  gtk_widget_set_halign(popover, GTK_ALIGN_START);
  GdkRectangle rect{static_cast<int>(point.x), static_cast<int>(point.y), 1, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(popover), &rect);
  gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
  g_signal_connect_data(
      popover, "closed", G_CALLBACK(on_popup_closed), new PopupData{weak_from_this()},
      [](gpointer data, GClosure*) { delete static_cast<PopupData*>(data); }, GConnectFlags{});
  popups_.push_back(std::move(shown));
  gtk_popover_popup(GTK_POPOVER(popover));
  return cuspira::ok_status();
}

void GtkPageMenus::perform(PredefinedItem item) {
  if (item == PredefinedItem::kShowAll || item == PredefinedItem::kBringAllToFront) {
    return present_all(app_);
  }
  // Separator, HideOthers, Services: nothing on Linux (they are never shown).
  if (!predefined_item_supported_on_linux(item)) return;
  if (MenuRole role = predefined_item_role(item); role != MenuRole::kNone) {
    gtk::perform_menu_role(app_, role);
  }
}

}  // namespace

PageMenuView& page_menu_view(App& app) {
  auto& slot = app.impl().page_menus;
  if (!slot) slot = std::make_shared<GtkPageMenus>(app);
  return *slot;
}

}  // namespace casement
