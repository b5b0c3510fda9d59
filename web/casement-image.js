// Images for menus and tray icons: made from RGBA pixels, from encoded bytes (PNG, JPEG,
// ICO, GIF, ...) or from an image file, kept by the shell under a resource id.

import {TO_IPC_KEY, invoke} from "./casement-api.js";

// Any byte source as a Uint8Array: ArrayBuffer, typed array, DataView or number array.
function toUint8Array(bytes) {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (Array.isArray(bytes)) return Uint8Array.from(bytes);
  throw new TypeError("expected bytes: an ArrayBuffer, a typed array or an array of numbers");
}

/** An image the shell holds; pass it (or its `rid`) to commands that take an image. */
export class Image {
  /** Wraps an existing resource id; normally use `Image.new`, `fromBytes` or `fromPath`. */
  constructor(rid) {
    this.rid = rid;
  }

  /** An image of `width` x `height` pixels from straight RGBA bytes, rows top to bottom. */
  static async new(rgba, width, height) {
    const bytes = Array.from(toUint8Array(rgba));
    return new Image(await invoke("plugin:image|new", {rgba: bytes, width, height}));
  }

  /** An image decoded from an encoded file's bytes (PNG, JPEG, ICO, GIF first frame, ...). */
  static async fromBytes(bytes) {
    return new Image(await invoke("plugin:image|from_bytes", toUint8Array(bytes)));
  }

  /** An image decoded from the file at the absolute `path` (at most 64 MiB). */
  static async fromPath(path) {
    return new Image(await invoke("plugin:image|from_path", {path}));
  }

  /** The pixels as straight RGBA bytes, rows top to bottom. */
  async rgba() {
    return toUint8Array(await invoke("plugin:image|rgba", {rid: this.rid}));
  }

  /** {width, height} in pixels. */
  async size() {
    return invoke("plugin:image|size", {rid: this.rid});
  }

  /** Frees the image in the shell; the id is invalid afterwards. */
  async close() {
    await closeResource(this.rid);
  }

  [TO_IPC_KEY]() {
    return this.rid;
  }

  toJSON() {
    return this.rid;
  }
}

/** Frees any resource (image, menu, tray icon) by id. */
export function closeResource(rid) {
  return invoke("plugin:resources|close", {rid});
}
