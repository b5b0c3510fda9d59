// A service worker that does nothing; the service worker page's frame registers it.
self.addEventListener('install', function () { self.skipWaiting(); });
