// Types for casement.js.
export * from "./casement-api.js";
export * as app from "./casement-app.js";
export * as path from "./casement-path.js";
export * as shellWindow from "./casement-window.js";
export * as image from "./casement-image.js";
export * as menu from "./casement-menu.js";
export * as tray from "./casement-tray.js";
