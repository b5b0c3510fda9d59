// Helper for stand-in pages: e2e.report(kind, data) POSTs one JSON report to the
// stand-in, which the test driver reads back. Every report carries the page's URL.
// e2e.settle(promise) resolves to {ok: true, value} or {ok: false, error}, the shape the
// driver compares command answers with.
(function () {
  'use strict';
  function flag() {
    try {
      var f = window.__CUSPIRA_DESKTOP__;
      return f === undefined ? null : JSON.parse(JSON.stringify(f));
    } catch (e) {
      return 'unreadable: ' + e;
    }
  }
  // Runs `steps` ([name, fn] pairs) one a second; a step that recorded no result of its
  // own in `results` gets `where()`, a throwing one its error. Then calls `done`.
  function runSteps(steps, results, where, done) {
    function run(i) {
      if (i === steps.length) return done();
      try {
        steps[i][1]();
      } catch (e) {
        results[steps[i][0]] = { error: String(e) };
      }
      setTimeout(function () {
        if (!results[steps[i][0]]) results[steps[i][0]] = where();
        run(i + 1);
      }, 1000);
    }
    run(0);
  }
  function settle(p) {
    return p.then(
      function (v) { return { ok: true, value: v }; },
      function (e) { return { ok: false, error: e }; }
    );
  }
  // Runs `call` (a function returning a promise, e.g. an invoke) while watching this page's
  // fetch, as any page script can, and resolves to {key, result}: the invoke key the
  // page's bridge sent, and what `call` settled to.
  function learnKey(call) {
    var key = null;
    var realFetch = window.fetch;
    window.fetch = function (url, init) {
      if (init && init.headers) key = new Headers(init.headers).get('Casement-Invoke-Key');
      return realFetch.apply(this, arguments);
    };
    return settle(call()).then(function (result) {
      window.fetch = realFetch;
      return { key: key, result: result };
    });
  }
  // The bridge scheme's address of `cmd` for a request with `key`: the key rides in the
  // query too, every character but letters and digits percent-encoded, as the bridge's
  // own script sends it.
  function ipcUrl(cmd, key) {
    var query = String(key).replace(/[^A-Za-z0-9]/g, function (c) {
      return '%' + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0');
    });
    return 'ipc://localhost/' + encodeURIComponent(cmd) + '?' + query;
  }
  // Asks where the user is and reports how the request ended as "location": "denied" when
  // the permission was refused, else "allowed" (a machine without a location service ends
  // an allowed request without a position, or with one).
  function reportLocation() {
    navigator.geolocation.getCurrentPosition(
      function () {
        window.e2e.report('location', { outcome: 'allowed', code: 0 });
      },
      function (error) {
        window.e2e.report('location', {
          outcome: error.code === error.PERMISSION_DENIED ? 'denied' : 'allowed',
          code: error.code,
        });
      },
      { timeout: 5000 });
  }
  window.e2e = {
    desktopFlag: flag,
    ipcUrl: ipcUrl,
    learnKey: learnKey,
    reportLocation: reportLocation,
    runSteps: runSteps,
    settle: settle,
    report: function (kind, data) {
      var body = { kind: kind, href: location.href };
      for (var k in data || {}) body[k] = data[k];
      return fetch('/__report', {
        method: 'POST',
        headers: { 'Content-Type': 'text/plain' },
        body: JSON.stringify(body),
        keepalive: true,
      }).catch(function () {});
    },
  };
})();
