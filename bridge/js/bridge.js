// The bridge proper: the pattern property, `ipc`, the callback table, `invoke`,
// `convertFileSrc` and the global through which the native side delivers events.
(function () {
  const INTERNALS = @@INTERNALS@@;
  const PATTERN_PROPERTY = @@PATTERN_PROPERTY@@;
  const LISTENERS_OBJECT = @@LISTENERS_OBJECT@@;
  const LISTENERS_FUNCTION = @@LISTENERS_FUNCTION@@;
  const CONSOLE_PREFIX = @@CONSOLE_PREFIX@@;
  // How often a queued invoke checks whether `ipc` exists yet, in milliseconds.
  const IPC_POLL_MS = 50;

  const internals = window[INTERNALS];
  const own = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
  const fix = (object, key, value) => {
    if (!own(object, key)) Object.defineProperty(object, key, {value, enumerable: true});
  };
  if (own(internals, "callbacks")) return;

  function deepFreeze(value) {
    if (value !== null && typeof value === "object") {
      Object.values(value).forEach(deepFreeze);
      Object.freeze(value);
    }
    return value;
  }

  // Prototype freezing is off for this program, so the page's prototypes stay as they are.

  // The page talks straight to the native side; no isolation frame sits in between.
  fix(internals, PATTERN_PROPERTY, deepFreeze({pattern: "brownfield"}));
  fix(internals, "ipc", Object.freeze(function ipc(message) {
    internals.postMessage(message);
  }));

  // ---- Callback table ------------------------------------------------------------------
  const callbacks = new Map();

  function transformCallback(callback, once) {
    const id = nextId();
    callbacks.set(id, (data) => {
      if (once) callbacks.delete(id);
      return typeof callback === "function" ? callback(data) : undefined;
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn(
          CONSOLE_PREFIX + " No callback with id " + id + " is registered. This can happen " +
          "when the page was reloaded while a native operation was still running.");
    }
  }

  // ---- Invoke ----------------------------------------------------------------------------
  // Messages wait here, in call order, until `ipc` exists.
  const queue = [];
  let polling = false;

  // A message that cannot be sent (e.g. a payload JSON cannot represent) rejects its call.
  function send(message) {
    try {
      internals.ipc(message);
    } catch (e) {
      runCallback(message.error, String(e));
    }
  }

  function flushWhenReady() {
    if (typeof internals.ipc !== "function") {
      setTimeout(flushWhenReady, IPC_POLL_MS);
      return;
    }
    polling = false;
    while (queue.length > 0) send(queue.shift());
  }

  function dispatch(message) {
    if (!polling && typeof internals.ipc === "function") {
      send(message);
      return;
    }
    queue.push(message);
    if (!polling) {
      polling = true;
      setTimeout(flushWhenReady, IPC_POLL_MS);
    }
  }

  // Ids come from the crypto source, drawn for many calls at a time: each id is as
  // unpredictable as one drawn on its own, and a call allocates no typed array. The pool
  // lives in this closure, out of every other script's reach. An id still in the table
  // is drawn again: with a hundred thousand calls waiting, two 32-bit draws meet often
  // enough, and the second call would take the first one's answer.
  const idPool = new Uint32Array(64);
  let idNext = idPool.length;
  function drawId() {
    if (idNext === idPool.length) {
      crypto.getRandomValues(idPool);
      idNext = 0;
    }
    return idPool[idNext++];
  }
  function nextId(other) {
    let id = drawId();
    while (callbacks.has(id) || id === other) id = drawId();
    return id;
  }

  // Both entries go as soon as either runs.
  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = nextId();
      const error = nextId(callback);
      callbacks.set(callback, (result) => {
        callbacks.delete(callback);
        callbacks.delete(error);
        resolve(result);
      });
      callbacks.set(error, (reason) => {
        callbacks.delete(callback);
        callbacks.delete(error);
        reject(reason);
      });
      dispatch({cmd, callback, error, payload, options});
    });
  }

  function convertFileSrc(filePath, protocol = "asset") {
    return protocol + "://localhost/" + encodeURIComponent(filePath);
  }

  fix(internals, "callbacks", callbacks);
  fix(internals, "transformCallback", transformCallback);
  fix(internals, "unregisterCallback", unregisterCallback);
  fix(internals, "runCallback", runCallback);
  fix(internals, "invoke", invoke);
  fix(internals, "convertFileSrc", convertFileSrc);

  // ---- Event delivery --------------------------------------------------------------------
  // The native side calls this with {event, payload} and the ids of this page's listeners
  // that the event is for. Each listener gets its own copy of the event, carrying its id.
  fix(window, LISTENERS_FUNCTION, function (eventData, ids) {
    if (eventData === null || typeof eventData !== "object" || !Array.isArray(ids)) return;
    for (const id of ids) {
      const registry = window[LISTENERS_OBJECT];
      const listeners = registry && own(registry, eventData.event) ? registry[eventData.event] : null;
      if (listeners && own(listeners, id)) {
        runCallback(listeners[id].handlerId, Object.assign({}, eventData, {id}));
      }
    }
  });
})();
