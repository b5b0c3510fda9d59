// Page-side library for web apps shown in a Casement window: commands, events, channels
// and deep links over the bridge that the shell injects into every top-level page.
// An ES module without dependencies; import it as it is.

const INTERNALS = "__CASEMENT_INTERNALS__";
const EVENT_INTERNALS = "__CASEMENT_EVENT_PLUGIN_INTERNALS__";
/** The method name under which an object says how it travels in command arguments. */
export const TO_IPC_KEY = "__CASEMENT_TO_IPC_KEY__";
const CHANNEL_PREFIX = "__CHANNEL__:";
const DEEP_LINK_EVENT = "deep-link://new-url";

function internals() {
  const value = window[INTERNALS];
  if (!value) throw new Error("Not running inside a Casement window: " + INTERNALS + " is missing");
  return value;
}

/** Whether the page runs inside a Casement window. */
export function isCasement() {
  return window.__CASEMENT__ === true;
}

/** Invokes a native command, e.g. invoke("plugin:window|title"); resolves with its result. */
export function invoke(cmd, args = {}, options) {
  return internals().invoke(cmd, args, options);
}

/** Registers a callback the native side can call by id; `once` drops it after one call. */
export function transformCallback(callback, once = false) {
  return internals().transformCallback(callback, once);
}

/** URL under which the shell serves a local file, e.g. for an <img src>. */
export function convertFileSrc(filePath, protocol = "asset") {
  return internals().convertFileSrc(filePath, protocol);
}

/**
 * A lasting message sink for a command: pass it among the command's arguments and the
 * native side streams messages into `onmessage`, in the order it sent them.
 */
export class Channel {
  #onmessage = () => {};
  #nextIndex = 0;
  #pending = new Map();
  #endIndex = null;

  constructor(onmessage) {
    this.id = transformCallback((message) => this.#receive(message));
    if (onmessage) this.#onmessage = onmessage;
  }

  set onmessage(handler) {
    this.#onmessage = handler;
  }

  get onmessage() {
    return this.#onmessage;
  }

  // Messages may arrive out of order; each carries its index.
  #receive(message) {
    if (message === null || typeof message !== "object" || !Number.isInteger(message.index)) return;
    if (message.end === true) {
      this.#endIndex = message.index;
    } else {
      this.#pending.set(message.index, message.message);
    }
    while (this.#pending.has(this.#nextIndex)) {
      const data = this.#pending.get(this.#nextIndex);
      this.#pending.delete(this.#nextIndex);
      this.#nextIndex += 1;
      this.#onmessage(data);
    }
    if (this.#endIndex !== null && this.#nextIndex >= this.#endIndex) this.close();
  }

  /** Stops receiving; messages that arrive later are dropped. */
  close() {
    internals().unregisterCallback(this.id);
  }

  [TO_IPC_KEY]() {
    return CHANNEL_PREFIX + this.id;
  }

  toJSON() {
    return this[TO_IPC_KEY]();
  }
}

// A label names any window or web view with that label; an object is a full event target.
function eventTarget(target) {
  if (target === undefined) return {kind: "Any"};
  if (typeof target === "string") return {kind: "AnyLabel", label: target};
  return target;
}

/**
 * Calls `handler({event, id, payload})` for each event of that name until the returned
 * function is called. options.target limits the events to a target (a label or an object).
 */
export async function listen(event, handler, options = {}) {
  const eventId = await invoke("plugin:event|listen", {
    event,
    target: eventTarget(options.target),
    handler: transformCallback(handler),
  });
  return async () => {
    window[EVENT_INTERNALS].unregisterListener(event, eventId);
    await invoke("plugin:event|unlisten", {event, eventId});
  };
}

/** Like listen, for the next event only. */
export function once(event, handler, options = {}) {
  let fired = false;
  const unlisten = listen(event, (e) => {
    if (fired) return;
    fired = true;
    unlisten.then((stop) => stop());
    handler(e);
  }, options);
  return unlisten;
}

/** Sends an event to every listener, in pages and in the native side. */
export function emit(event, payload) {
  return invoke("plugin:event|emit", {event, payload});
}

/** Sends an event to the listeners of one target (a label or an event target object). */
export function emitTo(target, event, payload) {
  return invoke("plugin:event|emit_to", {target: eventTarget(target), event, payload});
}

/** Calls `handler(urls)` with the URLs of each deep link delivered while the page is open. */
export function onDeepLink(handler) {
  return listen(DEEP_LINK_EVENT, (e) => handler(e.payload));
}
