// Shared by the deeplink-* pages. Subscribes the page to "deep-link://new-url" through the bridge; each delivery is
// reported as `dl-event` with its payload. Resolves once the listener is registered
// (after reporting `dl-ready` with the event id or the error).
function deeplinkListen() {
  var internals = window.__CASEMENT_INTERNALS__;
  var handler = internals.transformCallback(function (data) {
    e2e.report('dl-event', { event: data.event, payload: data.payload });
  });
  return internals
    .invoke('plugin:event|listen', {
      event: 'deep-link://new-url',
      target: { kind: 'Any' },
      handler: handler,
    })
    .then(
      function (id) { return e2e.report('dl-ready', { eventId: id }); },
      function (e) { return e2e.report('dl-ready', { error: String(e) }); }
    );
}
