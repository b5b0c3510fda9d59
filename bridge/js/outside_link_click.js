// Hands clicks on "_blank" links to web, mail and phone addresses to the shell's "open".
(function () {
  const INTERNALS = @@INTERNALS@@;
  const INSTALLED = Symbol.for(INTERNALS + ".outsideLinks");
  if (window[INSTALLED]) return;
  Object.defineProperty(window, INSTALLED, {value: true});
  function invoke(cmd, args) {
    return window[INTERNALS].invoke(cmd, args);
  }
  const PREFIXES = ["http://", "https://", "mailto:", "tel:"];
  function onClick(event) {
    let element = event.target;
    while (element && !(element.matches && element.matches("a"))) element = element.parentElement;
    if (!element) return;
    const href = element.href;
    if (typeof href === "string" && href !== "" && element.target === "_blank" &&
        PREFIXES.some((prefix) => href.startsWith(prefix))) {
      invoke("plugin:shell|open", {path: href});
      event.preventDefault();
    }
  }
  function setup() {
    if (document.body) document.body.addEventListener("click", onClick);
  }
  if (document.readyState === "complete" || document.readyState === "interactive") {
    setup();
  } else {
    window.addEventListener("DOMContentLoaded", setup, true);
  }
})();
