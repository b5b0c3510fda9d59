// Runs first in every top-level document: marks the page as running inside the Casement
// shell and creates the internals object that the following scripts fill in.
// Words between double at-signs are filled in with JSON literals when the scripts are composed.
(function () {
  const SHELL_FLAG = @@SHELL_FLAG@@;
  const INTERNALS = @@INTERNALS@@;
  const own = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
  const fix = (object, key, value) => {
    if (!own(object, key)) Object.defineProperty(object, key, {value, enumerable: true});
  };
  fix(window, SHELL_FLAG, true);
  fix(window, INTERNALS, {});
  fix(window[INTERNALS], "plugins", {});
})();
