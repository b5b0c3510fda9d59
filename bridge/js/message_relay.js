// The one way from a page to the shell's message handler. Runs at document start in every
// document and every frame, in the shell's isolated script world: the page's scripts
// cannot see or change anything here, and the handler is reachable from this world only.
//
// `window.ipc.postMessage` (the page's world) dispatches its text at the window in an
// event; this capturing listener, added before any script of the page runs, takes the
// event first and stops it, so no listener of the page ever sees a message go by. It
// passes text on and drops anything else, so the engine never has to copy a page's
// object graph out of the web process. A text longer than MAX_KEYLESS characters goes
// on only from a document of the web app's own origin: a frame of any other origin
// cannot make the program take in megabytes it would drop anyway.
(function () {
  const MESSAGE_HANDLER = @@MESSAGE_HANDLER@@;
  const RELAY_EVENT = @@RELAY_EVENT@@;
  const APP_ORIGIN = @@APP_ORIGIN@@;
  const MAX_KEYLESS = @@MAX_KEYLESS@@;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[MESSAGE_HANDLER];
  if (!handler) return;
  window.addEventListener(RELAY_EVENT, function (event) {
    event.stopImmediatePropagation();
    const text = event.detail;
    if (typeof text !== "string") return;
    if (text.length > MAX_KEYLESS && self.origin !== APP_ORIGIN) return;
    handler.postMessage(text);
  }, true);
})();
