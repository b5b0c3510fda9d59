// Page-side functions for the window and webview command groups: the calling window's
// state and geometry, monitors, the cursor and theme, and the application's windows and
// web views. Positions and sizes are physical pixels. Thin wrappers over invoke.
import { invoke } from "./casement-api.js";

const win = (command, args) => invoke("plugin:window|" + command, args);
const view = (command, args) => invoke("plugin:webview|" + command, args);

/** Labels of the open windows. */
export const getAllWindows = () => win("get_all_windows");
/** The calling window's title. */
export const title = () => win("title");
/** Physical pixels per logical pixel of the window's monitor. */
export const scaleFactor = () => win("scale_factor");
/** The web view's top-left corner on the screen, {x, y}. Rejects on Wayland. */
export const innerPosition = () => win("inner_position");
/** The whole window's top-left corner on the screen, frame included. Rejects on Wayland. */
export const outerPosition = () => win("outer_position");
/** The web view's content area, {width, height}. */
export const innerSize = () => win("inner_size");
/** The whole window, frame and menubar included, {width, height}. */
export const outerSize = () => win("outer_size");

export const isFullscreen = () => win("is_fullscreen");
export const isMinimized = () => win("is_minimized");
export const isMaximized = () => win("is_maximized");
export const isFocused = () => win("is_focused");
export const isDecorated = () => win("is_decorated");
export const isResizable = () => win("is_resizable");
export const isMaximizable = () => win("is_maximizable");
export const isMinimizable = () => win("is_minimizable");
export const isClosable = () => win("is_closable");
export const isVisible = () => win("is_visible");
export const isEnabled = () => win("is_enabled");
export const isAlwaysOnTop = () => win("is_always_on_top");

/** The monitor the window is on, or null. */
export const currentMonitor = () => win("current_monitor");
/** The primary monitor, or null where the display server names none (Wayland). */
export const primaryMonitor = () => win("primary_monitor");
/** The monitor holding the physical point (x, y), or null. */
export const monitorFromPoint = (x, y) => win("monitor_from_point", { x, y });
/** Every connected monitor. */
export const availableMonitors = () => win("available_monitors");
/** The pointer on the screen, {x, y}. Rejects on Wayland. */
export const cursorPosition = () => win("cursor_position");
/** "light" or "dark". */
export const theme = () => win("theme");
/** Rejects on Linux: windows belong to no activity there. */
export const activityName = () => win("activity_name");
/** Rejects on Linux: windows belong to no scene there. */
export const sceneIdentifier = () => win("scene_identifier");
/** Maximizes the window, or restores it when it is maximized. */
export const toggleMaximize = () => win("internal_toggle_maximize");

/** Every web view: [{label, windowLabel}]. */
export const getAllWebviews = () => view("get_all_webviews");
/** The calling web view's top-left corner inside its window, {x, y}. */
export const webviewPosition = () => view("webview_position");
/** The calling web view's size, {width, height}. */
export const webviewSize = () => view("webview_size");
/** Opens the web inspector, or closes it when it is shown. */
export const toggleDevtools = () => view("internal_toggle_devtools");
