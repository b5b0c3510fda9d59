// Tells the page which window and web view it is shown in.
(function () {
  const internals = window[@@INTERNALS@@];
  if (Object.prototype.hasOwnProperty.call(internals, "metadata")) return;
  Object.defineProperty(internals, "metadata", {
    value: {
      currentWindow: {label: @@WINDOW_LABEL@@},
      currentWebview: {label: @@WEBVIEW_LABEL@@},
    },
    enumerable: true,
  });
})();
