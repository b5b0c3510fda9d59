// The hot key that opens and closes the web inspector: Ctrl+Shift+I on Linux,
// Command+Option+I on macOS (the key is filled in when the scripts are composed).
(function () {
  const INTERNALS = @@INTERNALS@@;
  const HOT_KEY = @@INSPECTOR_HOT_KEY@@;
  const INSTALLED = Symbol.for(INTERNALS + ".inspectorHotKey");
  if (window[INSTALLED]) return;
  Object.defineProperty(window, INSTALLED, {value: true});

  function matches(event) {
    return event.code === HOT_KEY.code && !!event.ctrlKey === HOT_KEY.ctrlKey &&
        !!event.shiftKey === HOT_KEY.shiftKey && !!event.altKey === HOT_KEY.altKey &&
        !!event.metaKey === HOT_KEY.metaKey;
  }

  function install() {
    document.addEventListener("keydown", (event) => {
      if (matches(event)) window[INTERNALS].invoke("plugin:webview|internal_toggle_devtools");
    });
  }

  if (document.readyState === "interactive" || document.readyState === "complete") {
    install();
  } else {
    window.addEventListener("DOMContentLoaded", install);
  }
})();
