// Helper for stand-in pages: e2e.report(kind, data) POSTs one JSON report to the
// stand-in, which the test driver reads back. Every report carries the page's URL.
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
  window.e2e = {
    desktopFlag: flag,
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
