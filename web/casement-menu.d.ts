// Type declarations for casement-menu.js.

export type MenuKind = "Menu" | "Submenu" | "MenuItem" | "Check" | "Icon" | "Predefined";
export type PredefinedName =
  | "Separator" | "Copy" | "Cut" | "Paste" | "SelectAll" | "Undo" | "Redo" | "Minimize"
  | "Maximize" | "Fullscreen" | "Hide" | "HideOthers" | "ShowAll" | "BringAllToFront"
  | "CloseWindow" | "Quit" | "About" | "Services";

export interface ItemOptions {
  id?: string;
  text?: string;
  enabled?: boolean;
  /** Called with the item's id each time it is activated. */
  action?: (id: string) => void;
}
export interface TextItemOptions extends ItemOptions {
  accelerator?: string | null;
}
export interface CheckOptions extends TextItemOptions {
  checked?: boolean;
}
export interface IconOptions extends TextItemOptions {
  icon?: number | { rid: number } | null;
}
/**
 * An item inside `items`: an existing node, or options that create one. Nested nodes report
 * their activation to the `action` of the `new` call that creates them; they take none of
 * their own.
 */
export type NestedItem =
  | MenuItemBase
  | (Omit<TextItemOptions, "action"> & {
      kind?: MenuKind;
      items?: NestedItem[];
      item?: PredefinedName;
      checked?: boolean;
      icon?: number | { rid: number } | null;
    });
export interface MenuOptions extends ItemOptions {
  items?: NestedItem[];
}

declare class MenuItemBase {
  readonly rid: number;
  readonly id: string;
  readonly kind: MenuKind;
  close(): Promise<null>;
  toJSON(): [number, MenuKind];
}

declare class MenuBase extends MenuItemBase {
  append(items: MenuItemBase | MenuItemBase[]): Promise<null>;
  prepend(items: MenuItemBase | MenuItemBase[]): Promise<null>;
  insert(items: MenuItemBase | MenuItemBase[], position: number): Promise<null>;
  remove(item: MenuItemBase): Promise<null>;
  removeAt(position: number): Promise<MenuItemBase | null>;
  items(): Promise<MenuItemBase[]>;
  get(id: string): Promise<MenuItemBase | null>;
  popup(at?: { x: number; y: number }, window?: string): Promise<null>;
}

export class Menu extends MenuBase {
  static new(options?: MenuOptions): Promise<Menu>;
  static default(): Promise<Menu>;
  setAsAppMenu(): Promise<number | null>;
  setAsWindowMenu(window?: string): Promise<number | null>;
}
export function removeAppMenu(): Promise<number | null>;

export class Submenu extends MenuBase {
  static new(options?: MenuOptions): Promise<Submenu>;
  text(): Promise<string>;
  setText(text: string): Promise<null>;
  isEnabled(): Promise<boolean>;
  setEnabled(enabled: boolean): Promise<null>;
  setAsWindowsMenuForNSApp(): Promise<null>;
  setAsHelpMenuForNSApp(): Promise<null>;
}

declare class TextItem extends MenuItemBase {
  text(): Promise<string>;
  setText(text: string): Promise<null>;
  isEnabled(): Promise<boolean>;
  setEnabled(enabled: boolean): Promise<null>;
  setAccelerator(accelerator: string | null): Promise<null>;
}

export class MenuItem extends TextItem {
  static new(options?: TextItemOptions): Promise<MenuItem>;
}
export class CheckMenuItem extends TextItem {
  static new(options?: CheckOptions): Promise<CheckMenuItem>;
  isChecked(): Promise<boolean>;
  setChecked(checked: boolean): Promise<null>;
}
export class IconMenuItem extends TextItem {
  static new(options?: IconOptions): Promise<IconMenuItem>;
  setIcon(icon: number | { rid: number } | null): Promise<null>;
}
export class PredefinedMenuItem extends MenuItemBase {
  static new(item: PredefinedName, options?: { text?: string }): Promise<PredefinedMenuItem>;
  text(): Promise<string>;
  setText(text: string): Promise<null>;
}
