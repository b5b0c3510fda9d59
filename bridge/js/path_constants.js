// Path separators of the platform, for the page's path helpers.
(function () {
  const plugins = window[@@INTERNALS@@].plugins;
  if (Object.prototype.hasOwnProperty.call(plugins, "path")) return;
  Object.defineProperty(plugins, "path", {
    value: Object.freeze({sep: "/", delimiter: ":"}),
    enumerable: true,
  });
})();
