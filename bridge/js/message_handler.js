// The shell's message handler as pages see it: `window.ipc.postMessage(text)` hands `text`
// to the engine's script message handler of the same name, which the native side reads.
// Runs at document start in every document and every frame, before the bridge scripts,
// so that the bridge's transport, page-side libraries and the page itself all find it.
//
// The object is frozen, and the property on `window` is neither writable nor configurable:
// no script of the page can replace it or listen in on what goes through it. The engine's
// handler and the means to call it are taken now, before any script of the page runs, so a
// page that later changes `window.webkit`, the handler or `Reflect` changes nothing here.
// The value is passed on as it is: the native side reads text and drops anything else.
(function () {
  const MESSAGE_HANDLER = @@MESSAGE_HANDLER@@;
  if (Object.prototype.hasOwnProperty.call(window, MESSAGE_HANDLER)) return;
  const webkit = window.webkit;
  const handlers = webkit && webkit.messageHandlers;
  const handler = handlers && handlers[MESSAGE_HANDLER];
  if (!handler || typeof handler.postMessage !== "function") return;
  const send = handler.postMessage;
  const apply = Reflect.apply;

  function postMessage(text) {
    return apply(send, handler, [text]);
  }

  Object.defineProperty(window, MESSAGE_HANDLER, {
    value: Object.freeze({postMessage: Object.freeze(postMessage)}),
    enumerable: true,
  });
})();
