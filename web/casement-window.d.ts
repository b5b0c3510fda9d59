// Types for casement-window.js. Positions and sizes are physical pixels.

export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface PhysicalSize {
  width: number;
  height: number;
}
export interface Monitor {
  /** Connector or model name; null when the display server gives none. */
  name: string | null;
  size: PhysicalSize;
  position: PhysicalPosition;
  scaleFactor: number;
  /** The monitor less panels and docks; the whole monitor where that is unknown. */
  workArea: { position: PhysicalPosition; size: PhysicalSize };
}
export interface WebviewInfo {
  label: string;
  windowLabel: string;
}

export function getAllWindows(): Promise<string[]>;
export function title(): Promise<string>;
export function scaleFactor(): Promise<number>;
export function innerPosition(): Promise<PhysicalPosition>;
export function outerPosition(): Promise<PhysicalPosition>;
export function innerSize(): Promise<PhysicalSize>;
export function outerSize(): Promise<PhysicalSize>;
export function isFullscreen(): Promise<boolean>;
export function isMinimized(): Promise<boolean>;
export function isMaximized(): Promise<boolean>;
export function isFocused(): Promise<boolean>;
export function isDecorated(): Promise<boolean>;
export function isResizable(): Promise<boolean>;
export function isMaximizable(): Promise<boolean>;
export function isMinimizable(): Promise<boolean>;
export function isClosable(): Promise<boolean>;
export function isVisible(): Promise<boolean>;
export function isEnabled(): Promise<boolean>;
export function isAlwaysOnTop(): Promise<boolean>;
export function currentMonitor(): Promise<Monitor | null>;
export function primaryMonitor(): Promise<Monitor | null>;
export function monitorFromPoint(x: number, y: number): Promise<Monitor | null>;
export function availableMonitors(): Promise<Monitor[]>;
export function cursorPosition(): Promise<PhysicalPosition>;
export function theme(): Promise<"light" | "dark">;
/** Always rejects on Linux. */
export function activityName(): Promise<never>;
/** Always rejects on Linux. */
export function sceneIdentifier(): Promise<never>;
export function toggleMaximize(): Promise<null>;

export function getAllWebviews(): Promise<WebviewInfo[]>;
export function webviewPosition(): Promise<PhysicalPosition>;
export function webviewSize(): Promise<PhysicalSize>;
export function toggleDevtools(): Promise<null>;
