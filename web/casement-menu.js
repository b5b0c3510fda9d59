// Page-side classes for the menu command group: menus, submenus and items the page builds,
// shows as the application's or the window's menubar or as a popup, and changes while
// they are shown. Each object holds the shell's resource id (`rid`) and the item's `id`.
// Thin wrappers over invoke.
import { Channel, TO_IPC_KEY, invoke } from "./casement-api.js";

const menu = (command, args) => invoke("plugin:menu|" + command, args);
// A node as the shell names it inside arguments: [rid, kind].
const pair = (node) => [node.rid, node.kind];

// Options as the shell reads them: nested items become options objects or [rid, kind].
function toOptions(options = {}) {
  const out = { ...options };
  if (Array.isArray(options.items)) {
    out.items = options.items.map((item) => (item instanceof MenuItemBase ? pair(item) : toOptions(item)));
  }
  if (options.icon && typeof options.icon === "object" && "rid" in options.icon) out.icon = options.icon.rid;
  delete out.action;
  return out;
}

const CLASSES = {};

// The object for a [rid, id, kind] answer.
function wrap(ref) {
  if (ref === null) return null;
  const [rid, id, kind] = ref;
  return new CLASSES[kind](rid, id);
}

/** Anything the shell keeps as a menu node. */
class MenuItemBase {
  constructor(rid, id, kind) {
    this.rid = rid;
    this.id = id;
    this.kind = kind;
  }

  /** Creates a node; `options.action(id)` is called each time the item is activated. */
  static async _create(kind, options = {}) {
    const args = { kind, options: toOptions(options) };
    if (typeof options.action === "function") args.handler = new Channel(options.action);
    const [rid, id] = await menu("new", args);
    return new CLASSES[kind](rid, id);
  }

  /** Frees the node; it leaves every menu that showed it and its action channel ends. */
  close() {
    return invoke("plugin:resources|close", { rid: this.rid });
  }

  [TO_IPC_KEY]() {
    return pair(this);
  }

  toJSON() {
    return this[TO_IPC_KEY]();
  }
}

const self = (node, extra = {}) => ({ rid: node.rid, kind: node.kind, ...extra });
const refs = (items) => [].concat(items).map(pair);

// Methods several kinds share: the text (submenus, text items, predefined items) and the
// enabled state (submenus and text items).
const textMethods = {
  text() {
    return menu("text", self(this));
  },
  setText(text) {
    return menu("set_text", self(this, { text }));
  },
};
const enabledMethods = {
  isEnabled() {
    return menu("is_enabled", self(this));
  },
  setEnabled(enabled) {
    return menu("set_enabled", self(this, { enabled }));
  },
};

/** Menus and submenus: ordered items. */
class MenuBase extends MenuItemBase {
  append(items) {
    return menu("append", self(this, { items: refs(items) }));
  }
  prepend(items) {
    return menu("prepend", self(this, { items: refs(items) }));
  }
  insert(items, position) {
    return menu("insert", self(this, { items: refs(items), position }));
  }
  remove(item) {
    return menu("remove", self(this, { item: pair(item) }));
  }
  async removeAt(position) {
    return wrap(await menu("remove_at", self(this, { position })));
  }
  async items() {
    return (await menu("items", self(this))).map(wrap);
  }
  /** The first item with this id below the menu (depth-first), or null. */
  async get(id) {
    return wrap(await menu("get", self(this, { id })));
  }
  /** Shows the menu as a popup; `at` is {x, y} in logical pixels of the window content. */
  popup(at, window) {
    const args = self(this);
    if (at) args.at = at;
    if (window) args.window = window;
    return menu("popup", args);
  }
}

export class Menu extends MenuBase {
  constructor(rid, id) {
    super(rid, id, "Menu");
  }
  static new(options) {
    return MenuItemBase._create("Menu", options);
  }
  /** A new menu holding the shell's default menu (its `id` is not reported: null). */
  static async default() {
    return new Menu(await menu("create_default"), null);
  }
  /** Makes this the application's menubar; answers the previous page menu's rid or null. */
  setAsAppMenu() {
    return menu("set_as_app_menu", { rid: this.rid });
  }
  /** Gives the window (default: the caller's) this menubar; answers the previous rid or null. */
  setAsWindowMenu(window) {
    return menu("set_as_window_menu", window ? { rid: this.rid, window } : { rid: this.rid });
  }
}

/** Brings back the default application menu; answers the page menu's rid or null. */
export const removeAppMenu = () => menu("set_as_app_menu", {});

/** Items that have text and an enabled state. */
class TextItem extends MenuItemBase {
  /** A shortcut such as "CmdOrCtrl+Shift+N", or null to remove it. */
  setAccelerator(accelerator) {
    return menu("set_accelerator", self(this, { accelerator }));
  }
}

export class Submenu extends MenuBase {
  constructor(rid, id) {
    super(rid, id, "Submenu");
  }
  static new(options) {
    return MenuItemBase._create("Submenu", options);
  }
  /** A macOS menu-bar role; accepted and without effect on Linux. */
  setAsWindowsMenuForNSApp() {
    return menu("set_as_windows_menu_for_nsapp", { rid: this.rid });
  }
  /** A macOS menu-bar role; accepted and without effect on Linux. */
  setAsHelpMenuForNSApp() {
    return menu("set_as_help_menu_for_nsapp", { rid: this.rid });
  }
}

export class MenuItem extends TextItem {
  constructor(rid, id) {
    super(rid, id, "MenuItem");
  }
  static new(options) {
    return MenuItemBase._create("MenuItem", options);
  }
}

export class CheckMenuItem extends TextItem {
  constructor(rid, id) {
    super(rid, id, "Check");
  }
  static new(options) {
    return MenuItemBase._create("Check", options);
  }
  isChecked() {
    return menu("is_checked", self(this));
  }
  setChecked(checked) {
    return menu("set_checked", self(this, { checked }));
  }
}

export class IconMenuItem extends TextItem {
  constructor(rid, id) {
    super(rid, id, "Icon");
  }
  static new(options) {
    return MenuItemBase._create("Icon", options);
  }
  /** An image (or its rid), or null. */
  setIcon(icon) {
    return menu("set_icon", self(this, { icon: icon && typeof icon === "object" ? icon.rid : icon }));
  }
}

export class PredefinedMenuItem extends MenuItemBase {
  constructor(rid, id) {
    super(rid, id, "Predefined");
  }
  /** `item`: "Separator", "Copy", "Cut", "Paste", "SelectAll", "Undo", "Redo", ... */
  static new(item, options = {}) {
    return MenuItemBase._create("Predefined", { ...options, item });
  }
}

Object.assign(TextItem.prototype, textMethods, enabledMethods);
Object.assign(Submenu.prototype, textMethods, enabledMethods);
Object.assign(PredefinedMenuItem.prototype, textMethods);

Object.assign(CLASSES, {
  Menu,
  Submenu,
  MenuItem,
  Check: CheckMenuItem,
  Icon: IconMenuItem,
  Predefined: PredefinedMenuItem,
});
