// The page-side library in one import: the bridge functions (invoke, events, Channel,
// deep links) at the top level and each command group as a namespace.
//
//   import {invoke, listen, app, path, shellWindow, image, menu, tray} from "./casement.js";
//   const dir = await path.appDataDir();
export * from "./casement-api.js";
export * as app from "./casement-app.js";
export * as path from "./casement-path.js";
export * as shellWindow from "./casement-window.js";
export * as image from "./casement-image.js";
export * as menu from "./casement-menu.js";
export * as tray from "./casement-tray.js";
