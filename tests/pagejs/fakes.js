// A minimal browser stand-in for running the page scripts in a bare JavaScript engine:
// window, document with a small element tree, events, timers, crypto, console, fetch and
// the shell's message handler. Tests drive it through the helpers defined here.
globalThis.window = globalThis;

// ---- console -----------------------------------------------------------------------------
globalThis.consoleLines = {warn: [], error: [], log: []};
globalThis.console = {
  warn: (...args) => consoleLines.warn.push(args.map(String).join(" ")),
  error: (...args) => consoleLines.error.push(args.map(String).join(" ")),
  log: (...args) => consoleLines.log.push(args.map(String).join(" ")),
};

// ---- timers: run only when the test advances the clock -------------------------------------
globalThis.clock = {now: 0, timers: []};
globalThis.setTimeout = (fn, ms = 0) => {
  clock.timers.push({fn, at: clock.now + ms});
  return clock.timers.length;
};
globalThis.advance = (ms) => {
  const end = clock.now + ms;
  for (;;) {
    clock.timers.sort((a, b) => a.at - b.at);
    if (clock.timers.length === 0 || clock.timers[0].at > end) break;
    const timer = clock.timers.shift();
    clock.now = timer.at;
    timer.fn();
  }
  clock.now = end;
};

// ---- crypto: predictable callback ids --------------------------------------------------------
globalThis.nextRandom = 1000;
globalThis.crypto = {
  getRandomValues(array) {
    for (let i = 0; i < array.length; ++i) array[i] = nextRandom++;
    return array;
  },
};

// ---- fetch: requests wait until the test answers or fails them ------------------------------
globalThis.requests = [];
globalThis.fetch = (url, init) =>
    new Promise((resolve, reject) => requests.push({url, init, resolve, reject}));

class FakeResponse {
  constructor({headers = {}, body = ""}) {
    this._headers = headers;
    this._body = body;
    this.headers = {
      get: (name) => {
        const key = Object.keys(headers).find((k) => k.toLowerCase() === name.toLowerCase());
        return key === undefined ? null : headers[key];
      },
    };
  }
  text() { return Promise.resolve(String(this._body)); }
  json() { return new Promise((resolve) => resolve(JSON.parse(this._body))); }
  arrayBuffer() {
    return Promise.resolve(new Uint8Array(Array.from(String(this._body), (c) => c.charCodeAt(0))).buffer);
  }
}
globalThis.answer = (index, response) => requests[index].resolve(new FakeResponse(response));
globalThis.failRequest = (index) => requests[index].reject(new TypeError("Load failed"));

// What a request looked like: URL, method, headers and the body as text or "bytes:1,2,3".
globalThis.describeBody = (body) => {
  if (body instanceof ArrayBuffer) return "bytes:" + Array.from(new Uint8Array(body)).join(",");
  if (ArrayBuffer.isView(body)) {
    return "bytes:" + Array.from(new Uint8Array(body.buffer, body.byteOffset, body.byteLength)).join(",");
  }
  return body;
};

// ---- the shell's message handler ---------------------------------------------------------
globalThis.ipc = {
  messages: [],
  postMessage(text) { this.messages.push(JSON.parse(text)); },
};

// ---- promise outcomes --------------------------------------------------------------------
globalThis.outcomes = [];
globalThis.track = (promise) => {
  const slot = {state: "pending"};
  outcomes.push(slot);
  promise.then((value) => Object.assign(slot, {state: "resolved", value}),
               (value) => Object.assign(slot, {state: "rejected", value}));
  return outcomes.length - 1;
};

// ---- DOM ---------------------------------------------------------------------------------
class FakeTarget {
  constructor() { this.listeners = []; }
  addEventListener(type, fn, capture = false) {
    this.listeners.push({type, fn, capture: capture === true || (capture && capture.capture) === true});
  }
}
globalThis.listeners = [];
globalThis.addEventListener = FakeTarget.prototype.addEventListener;

class FakeElement extends FakeTarget {
  constructor(tag, attributes = {}, children = []) {
    super();
    this.tagName = tag.toUpperCase();
    this.attributes = attributes;
    this.parentElement = null;
    for (const child of children) child.parentElement = this;
    this.children = children;
  }
  getAttribute(name) {
    return Object.prototype.hasOwnProperty.call(this.attributes, name) ? this.attributes[name] : null;
  }
  matches(selector) { return this.tagName.toLowerCase() === selector; }
  get href() { return this.tagName === "A" ? (this.attributes.href ?? "") : undefined; }
  get target() { return this.attributes.target ?? ""; }
}
globalThis.el = (tag, attributes, ...children) => new FakeElement(tag, attributes, children);

globalThis.document = new FakeTarget();
document.readyState = "loading";
document.body = null;

// Builds the page body from a tree made with el(); elements with an `id` attribute are
// reachable as byId[id].
globalThis.byId = {};
globalThis.setBody = (body) => {
  document.body = body;
  const walk = (node) => {
    if (node.attributes.id !== undefined) byId[node.attributes.id] = node;
    node.children.forEach(walk);
  };
  walk(body);
};

// Dispatches an event at `target` through the capture and bubble phases: window, document,
// the element's ancestors, the element. Returns the event.
globalThis.fire = (target, type, properties = {}) => {
  const event = Object.assign({
    type, target, defaultPrevented: false, stopped: false,
    preventDefault() { this.defaultPrevented = true; },
    stopImmediatePropagation() { this.stopped = true; },
  }, properties);
  const path = [];
  for (let node = target; node; node = node.parentElement) path.push(node);
  if (target !== window && target !== document) path.push(document, window);
  const run = (node, capture) => {
    for (const listener of node.listeners.slice()) {
      if (event.stopped) return;
      if (listener.type === type && (node === target || listener.capture === capture)) {
        listener.fn.call(node, event);
      }
    }
  };
  for (let i = path.length - 1; i > 0 && !event.stopped; --i) run(path[i], true);
  if (!event.stopped) run(path[0], true);
  for (let i = 1; i < path.length && !event.stopped; ++i) run(path[i], false);
  return event;
};

globalThis.contentLoaded = () => {
  document.readyState = "interactive";
  fire(window, "DOMContentLoaded");
};

// The commands the page invoked, in order, as "key body" (the address's query, the key,
// left out).
globalThis.invoked = () => requests.map((r) =>
    decodeURIComponent(r.url.slice("ipc://localhost/".length).split("?")[0]) +
    (typeof r.init.body === "string" ? " " + r.init.body : ""));
