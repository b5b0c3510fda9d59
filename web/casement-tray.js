// Status-area ("tray") icons for pages in a Casement window: an icon with a title, a
// tooltip and a menu in the desktop's status area, and the clicks and scrolls on it.
// An ES module over the tray commands; see docs/commands-tray.md.
import {Channel, invoke} from "./casement-api.js";

/** One status-area icon. Create it with `TrayIcon.new`; close it with `close()`. */
export class TrayIcon {
  constructor(rid, id) {
    this.rid = rid;
    this.id = id;
  }

  /**
   * Shows a new icon. options: {id?, icon? (image rid), menu? (menu rid), tooltip?,
   * title?, showMenuOnLeftClick?, iconAsTemplate?, action? (called with each event)}.
   * Rejects with "no status area: ..." when the desktop session has no status area.
   */
  static async new(options = {}) {
    const {action, ...rest} = options;
    const args = {options: rest};
    if (action) args.handler = new Channel(action);
    const [rid, id] = await invoke("plugin:tray|new", args);
    return new TrayIcon(rid, id);
  }

  /** The open icon named `id`, or null. */
  static async getById(id) {
    const rid = await invoke("plugin:tray|get_by_id", {id});
    return rid === null ? null : new TrayIcon(rid, id);
  }

  /** Removes the icon named `id`; nothing happens when there is none. */
  static removeById(id) {
    return invoke("plugin:tray|remove_by_id", {id});
  }

  setIcon(icon) {
    return invoke("plugin:tray|set_icon", {rid: this.rid, icon: icon ?? null});
  }
  setMenu(menu) {
    return invoke("plugin:tray|set_menu", {rid: this.rid, menu: menu ?? null});
  }
  setTooltip(tooltip) {
    return invoke("plugin:tray|set_tooltip", {rid: this.rid, tooltip: tooltip ?? null});
  }
  setTitle(title) {
    return invoke("plugin:tray|set_title", {rid: this.rid, title: title ?? null});
  }
  setVisible(visible) {
    return invoke("plugin:tray|set_visible", {rid: this.rid, visible});
  }
  /** Kept for other systems; Linux writes no icon files (see the guide). */
  setTempDirPath(path) {
    return invoke("plugin:tray|set_temp_dir_path", {rid: this.rid, path: path ?? null});
  }
  /** A macOS flag; kept but without effect on Linux. */
  setIconAsTemplate(asTemplate) {
    return invoke("plugin:tray|set_icon_as_template", {rid: this.rid, asTemplate});
  }
  setIconWithAsTemplate(icon, asTemplate) {
    return invoke("plugin:tray|set_icon_with_as_template", {
      rid: this.rid,
      icon: icon ?? null,
      asTemplate,
    });
  }
  setShowMenuOnLeftClick(onLeft) {
    return invoke("plugin:tray|set_show_menu_on_left_click", {rid: this.rid, onLeft});
  }
  /** Takes the icon off the status area. */
  close() {
    return invoke("plugin:resources|close", {rid: this.rid});
  }
}
