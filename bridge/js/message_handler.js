// The shell's message handler as pages see it: `window.ipc.postMessage(text)` hands `text`
// to the engine's script message handler of the same name, which the native side reads.
// Runs at document start in every document and every frame, before the bridge scripts,
// so that the bridge's transport, page-side libraries and the page itself all find it.
//
// Where the shell keeps the handler in its isolated script world (message_relay.js), the
// text goes there in an event dispatched at the window; where the engine offers the
// handler to the page's own world, straight to it.
//
// The object is frozen, and the property on `window` is neither writable nor configurable:
// no script of the page can replace it or listen in on what goes through it. The engine's
// handler, the event's constructor and the means to call them are taken now, before any
// script of the page runs, so a page that later changes `window.webkit`, the handler,
// `CustomEvent`, `dispatchEvent` or `Reflect` changes nothing here. The value is passed on
// as it is: the native side reads text and drops anything else.
(function () {
  const MESSAGE_HANDLER = @@MESSAGE_HANDLER@@;
  const RELAY_EVENT = @@RELAY_EVENT@@;
  if (Object.prototype.hasOwnProperty.call(window, MESSAGE_HANDLER)) return;
  const apply = Reflect.apply;
  const webkit = window.webkit;
  const handlers = webkit && webkit.messageHandlers;
  const handler = handlers && handlers[MESSAGE_HANDLER];
  let postMessage;
  if (handler && typeof handler.postMessage === "function") {
    const send = handler.postMessage;
    postMessage = function postMessage(text) {
      return apply(send, handler, [text]);
    };
  } else if (typeof CustomEvent === "function" && typeof EventTarget === "function") {
    const Event = CustomEvent;
    const dispatch = EventTarget.prototype.dispatchEvent;
    const target = window;
    postMessage = function postMessage(text) {
      apply(dispatch, target, [new Event(RELAY_EVENT, {detail: text})]);
    };
  } else {
    return;
  }

  Object.defineProperty(window, MESSAGE_HANDLER, {
    value: Object.freeze({postMessage: Object.freeze(postMessage)}),
    enumerable: true,
  });
})();
