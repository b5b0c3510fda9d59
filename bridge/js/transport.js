// The bridge's transport: `internals.postMessage(message)` serialises a bridge message
// ({cmd, callback, error, payload, options}) and carries it to the native side.
//
// First choice is the bridge scheme: a POST to ipc://localhost/<command key>, answered with
// the result. When that fails once (scheme blocked, content policy of the page, unreadable
// answer), the page switches to the shell's message handler `window.ipc.postMessage(text)` for
// the rest of its life; the native side then answers by calling `runCallback` in the page.
//
// The per-launch invoke key lives only in this closure: it is not a global and not a
// property of any object the page can reach. Cross-origin frames cannot read it (they get
// no bridge scripts and cannot look into this document); scripts of this document can only
// use it through `invoke`, which is what the key is there to allow.
//
// The shell injects this script twice: first with the web app's key for the web app's own
// documents (ONLY_ORIGIN names that origin, and any other document, a sandboxed one at the
// web app's address included, skips this copy), then
// with a second key that tells the native side "not the web app" for every other document.
// Whichever runs first sets up the transport; the other then does nothing.
(function () {
  const ONLY_ORIGIN = @@ONLY_ORIGIN@@;
  // The document's own origin, not its address's: a document the server sandboxed
  // (`Content-Security-Policy: sandbox`) has an opaque origin ("null") at the web app's
  // address, and is not the web app.
  if (ONLY_ORIGIN !== null && self.origin !== ONLY_ORIGIN) return;
  const INVOKE_KEY = @@INVOKE_KEY@@;
  const INVOKE_KEY_QUERY = @@INVOKE_KEY_QUERY@@;
  const INTERNALS = @@INTERNALS@@;
  const TO_IPC_KEY = @@TO_IPC_KEY@@;
  const INVOKE_KEY_FIELD = @@INVOKE_KEY_FIELD@@;
  const CALLBACK_HEADER = @@CALLBACK_HEADER@@;
  const ERROR_HEADER = @@ERROR_HEADER@@;
  const INVOKE_KEY_HEADER = @@INVOKE_KEY_HEADER@@;
  const RESPONSE_HEADER = @@RESPONSE_HEADER@@;
  const CONSOLE_PREFIX = @@CONSOLE_PREFIX@@;
  const IPC_SCHEME = @@IPC_SCHEME@@;
  const MESSAGE_HANDLER = @@MESSAGE_HANDLER@@;
  const OCTET_STREAM = "application/octet-stream";
  const JSON_TYPE = "application/json";

  const internals = window[INTERNALS];
  if (Object.prototype.hasOwnProperty.call(internals, "postMessage")) return;

  // Set after the first failure of the scheme transport; never cleared.
  let schemeBlocked = false;

  // JSON.stringify replacer: Maps become plain objects, bytes become arrays of numbers, and
  // objects that know their bridge form (a method under TO_IPC_KEY) are replaced by it.
  function replacer(key, value) {
    if (value === null || typeof value !== "object") return value;  // most values
    if (value instanceof Map) return Object.fromEntries(value);
    if (value instanceof Uint8Array) return Array.from(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (typeof value[TO_IPC_KEY] === "function") return value[TO_IPC_KEY]();
    return value;
  }

  function isByteArray(array) {
    return array.every((item) => Number.isInteger(item) && item >= 0 && item <= 255);
  }

  // A plain object with nothing in it that JSON or the replacer would look at: the
  // payload of every call without arguments.
  function isEmptyPlainObject(value) {
    if (value === null || typeof value !== "object") return false;
    if (Object.getPrototypeOf(value) !== Object.prototype) return false;
    for (const key in value) return false;  // own or inherited, enumerable
    return value.toJSON === undefined && value[TO_IPC_KEY] === undefined;
  }

  // Binary payloads travel as raw bytes; an array of numbers 0..255 is taken as bytes.
  function serialize(payload) {
    if (isEmptyPlainObject(payload)) return {contentType: JSON_TYPE, body: "{}"};
    if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload)) {
      return {contentType: OCTET_STREAM, body: payload};
    }
    if (Array.isArray(payload) && isByteArray(payload)) {
      return {contentType: OCTET_STREAM, body: new Uint8Array(payload)};
    }
    return {contentType: JSON_TYPE, body: JSON.stringify(payload, replacer)};
  }

  // The scheme URL of each command, made once: a page calls the same few commands over
  // and over. Its query is the key, which the engine's page process can read (it sees no
  // headers of the scheme's requests) to stop keyless requests before their bodies leave. Bounded, so that a page inventing names cannot grow it without end. Only
  // names given as strings are kept: any other value is turned into text on every call,
  // as it may give different text each time.
  const commandUrls = new Map();
  const MAX_COMMAND_URLS = 256;
  function commandUrl(cmd) {
    const kept = typeof cmd === "string";
    let url = kept ? commandUrls.get(cmd) : undefined;
    if (url === undefined) {
      url = IPC_SCHEME + "://localhost/" + encodeURIComponent(cmd) + "?" + INVOKE_KEY_QUERY;
      if (kept && commandUrls.size < MAX_COMMAND_URLS) commandUrls.set(cmd, url);
    }
    return url;
  }

  // Accepts the header forms fetch accepts: a plain object, a Headers object, or pairs.
  function headerEntries(headers) {
    if (headers == null) return [];
    if (Array.isArray(headers)) return headers;
    if (typeof headers.entries === "function" && typeof headers.get === "function") {
      return Array.from(headers.entries());
    }
    return Object.entries(headers);
  }

  // Our header names in lower case: a caller header that names one of them is left out.
  const RESERVED = new Set(
      ["Content-Type", CALLBACK_HEADER, ERROR_HEADER, INVOKE_KEY_HEADER].map((name) =>
          name.toLowerCase()));

  // The caller's headers first, then ours. Header names are case-insensitive, so a caller
  // header that names one of ours is left out rather than merged into a list.
  function requestHeaders(message, contentType) {
    const headers = {};
    const extra = message.options ? message.options.headers : undefined;
    if (extra != null) {
      for (const [name, value] of headerEntries(extra)) {
        if (!RESERVED.has(String(name).toLowerCase())) headers[name] = String(value);
      }
    }
    headers["Content-Type"] = contentType;
    headers[CALLBACK_HEADER] = String(message.callback);
    headers[ERROR_HEADER] = String(message.error);
    headers[INVOKE_KEY_HEADER] = INVOKE_KEY;
    return headers;
  }

  // The answer's body, read as its content type says.
  function readBody(response) {
    const type = (response.headers.get("content-type") || "").split(",")[0];
    if (type === JSON_TYPE) return response.json();
    if (type === "text/plain") return response.text();
    return response.arrayBuffer();
  }

  function sendOverMessageHandler(message) {
    const options = Object.assign({}, message.options);
    options.customProtocolIpcBlocked = schemeBlocked;
    if (options.headers != null) options.headers = Object.fromEntries(headerEntries(options.headers));
    const envelope = {
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      options,
      payload: message.payload,
      [INVOKE_KEY_FIELD]: INVOKE_KEY,
    };
    // A call without arguments or options has nothing the replacer would change.
    const plain = message.options == null && typeof message.cmd === "string" &&
        isEmptyPlainObject(message.payload);
    const text = plain ? JSON.stringify(envelope) : JSON.stringify(envelope, replacer);
    messageHandler().postMessage(text);
  }

  // The shell's `window.ipc`, defined before this script in every document; or else the
  // engine's handler of the same name, where WebKit registers script message handlers.
  // The first one found is kept: `window.ipc` can be neither replaced nor changed.
  let foundHandler = null;
  function messageHandler() {
    if (foundHandler !== null) return foundHandler;
    const direct = window[MESSAGE_HANDLER];
    if (direct && typeof direct.postMessage === "function") return (foundHandler = direct);
    const webkit = window.webkit;
    const handlers = webkit && webkit.messageHandlers;
    if (handlers && handlers[MESSAGE_HANDLER]) return (foundHandler = handlers[MESSAGE_HANDLER]);
    throw new Error(CONSOLE_PREFIX + " no message handler \"" + MESSAGE_HANDLER + "\" in this page");
  }

  function fallBack(message, reason) {
    schemeBlocked = true;
    console.warn(
      CONSOLE_PREFIX + " The " + IPC_SCHEME + ":// bridge transport failed (" + reason +
      "); this page uses the message transport from now on.");
    try {
      sendOverMessageHandler(message);
    } catch (e) {
      internals.runCallback(message.error, String(e));
    }
  }

  function sendOverScheme(message) {
    const {contentType, body} = serialize(message.payload);
    const url = commandUrl(message.cmd);
    const request = {method: "POST", body, headers: requestHeaders(message, contentType)};
    // Only a failed request or an unreadable answer switches transports; an exception thrown
    // while the answer is handed over must not send the command a second time. The answer
    // goes to its callback straight from the body's promise, with no promise in between.
    const fail = (reason) => fallBack(message, reason);
    let sent;
    try {
      sent = Promise.resolve(window.fetch(url, request));
    } catch (e) {
      sent = Promise.reject(e);
    }
    sent.then((response) => {
      let id, data;
      try {
        id = response.headers.get(RESPONSE_HEADER) === "ok" ? message.callback : message.error;
        data = readBody(response);
      } catch (e) {
        fail(e);
        return;
      }
      data.then((value) => internals.runCallback(id, value), fail);
    }, fail);
  }

  // Called by `internals.ipc`; throws when the payload cannot be serialised.
  function postMessage(message) {
    if (schemeBlocked) {
      sendOverMessageHandler(message);
    } else {
      sendOverScheme(message);
    }
  }

  Object.defineProperty(internals, "postMessage", {value: postMessage, enumerable: true});
})();
