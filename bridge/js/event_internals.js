// The event internals object: lets the page drop one of its event listeners.
(function () {
  const INTERNALS = @@INTERNALS@@;
  const EVENT_INTERNALS = @@EVENT_INTERNALS@@;
  const LISTENERS_OBJECT = @@LISTENERS_OBJECT@@;
  const own = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
  if (own(window, EVENT_INTERNALS)) return;

  // Forgets the listener's callback and its record, so that an event already on its way
  // finds nothing to run.
  function unregisterListener(event, eventId) {
    const registry = window[LISTENERS_OBJECT];
    const listeners = registry && own(registry, event) ? registry[event] : null;
    if (!listeners || !own(listeners, eventId)) return;
    window[INTERNALS].unregisterCallback(listeners[eventId].handlerId);
    delete listeners[eventId];
  }

  Object.defineProperty(window, EVENT_INTERNALS, {
    value: Object.freeze({unregisterListener}),
    enumerable: true,
  });
})();
