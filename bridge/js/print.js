// window.print() asks the native side to print the web view and returns that call's promise.
(function () {
  const internals = window[@@INTERNALS@@];
  window.print = function print() {
    return internals.invoke("plugin:webview|print");
  };
})();
