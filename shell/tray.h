// A status-area icon ("tray icon") that a page creates: an image, a title, a tooltip and
// an optional menu shown in the desktop's status area, reporting clicks and scrolls back.
// Toolkit-neutral; the backend (shell/gtk/tray_gtk.cpp on Linux, over the session bus)
// implements it.
//
// Threads: every member runs on the main thread, and the backend calls the event sink
// there too (the tray commands, the resource table's close and the bus callbacks all run
// on it).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "shell/resources.h"
#include "shell/tray_model.h"

namespace casement {

class PageMenuNode;

// Everything an icon starts with.
struct TrayIconSpec {
  std::string id;  // the page's name for the icon; unique among open icons
  std::optional<tray::Pixmap> icon;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  bool visible = true;
  bool show_menu_on_left_click = true;
  std::shared_ptr<PageMenuNode> menu;  // a Menu or Submenu; may be null
  std::string app_name;                // named by predefined menu items ("About <app>")
};

// Receives what the user did to the icon. Main thread.
using TrayEventSink = std::function<void(const tray::Event& event)>;

class TrayIcon : public Resource {
 public:
  struct Impl;

  // Creates the icon and shows it in the session's status area. Fails with
  // tray::kNoStatusAreaError when the session has none, or with a text naming the bus
  // failure. The icon stays shown until `on_close` (the resource table closes it).
  static cuspira::Result<std::shared_ptr<TrayIcon>> create(TrayIconSpec spec, TrayEventSink sink);
  explicit TrayIcon(std::unique_ptr<Impl> impl);
  ~TrayIcon() override;
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  std::string kind() const override { return "TrayIcon"; }
  // Takes the icon off the status area and drops the event sink (and the page channel
  // it holds). Later setters change nothing.
  void on_close() override;

  const std::string& id() const;
  void set_icon(std::optional<tray::Pixmap> icon);
  void set_menu(std::shared_ptr<PageMenuNode> menu);
  void set_tooltip(std::optional<std::string> text);
  void set_title(std::optional<std::string> text);
  void set_visible(bool visible);
  void set_show_menu_on_left_click(bool on_left);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace casement
