// Types of casement-tray.js.
import type { Image } from "./casement-image.js";
import type { Menu, Submenu } from "./casement-menu.js";

/** An image: its rid or the Image object. */
export type TrayIconImage = number | Image;
/** A menu or submenu: its rid or the Menu / Submenu object. */
export type TrayIconMenu = number | Menu | Submenu;

export interface TrayClickEvent {
  type: "Click";
  id: string;
  button: "Left" | "Middle" | "Right";
  buttonState: "Up";
  position: {x: number; y: number};
}

export interface TrayScrollEvent {
  type: "Scroll";
  id: string;
  delta: number;
  orientation: "vertical" | "horizontal";
}

export type TrayIconEvent = TrayClickEvent | TrayScrollEvent;

export interface TrayIconOptions {
  id?: string;
  icon?: TrayIconImage | null;
  menu?: TrayIconMenu | null;
  tooltip?: string | null;
  title?: string | null;
  showMenuOnLeftClick?: boolean;
  iconAsTemplate?: boolean;
  action?: (event: TrayIconEvent) => void;
}

export declare class TrayIcon {
  readonly rid: number;
  readonly id: string;
  constructor(rid: number, id: string);
  static new(options?: TrayIconOptions): Promise<TrayIcon>;
  static getById(id: string): Promise<TrayIcon | null>;
  static removeById(id: string): Promise<null>;
  setIcon(icon: TrayIconImage | null): Promise<null>;
  setMenu(menu: TrayIconMenu | null): Promise<null>;
  setTooltip(tooltip: string | null): Promise<null>;
  setTitle(title: string | null): Promise<null>;
  setVisible(visible: boolean): Promise<null>;
  setTempDirPath(path: string | null): Promise<null>;
  setIconAsTemplate(asTemplate: boolean): Promise<null>;
  setIconWithAsTemplate(icon: TrayIconImage | null, asTemplate: boolean): Promise<null>;
  setShowMenuOnLeftClick(onLeft: boolean): Promise<null>;
  close(): Promise<null>;
}
