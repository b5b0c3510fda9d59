// Window dragging from page elements marked with the drag-region attribute.
//
//   attribute bare, "" or "true"  the element itself is a drag handle (not its children)
//   "deep"                        the element and everything inside it
//   "false"                       no dragging on the element or inside it
//
// Clickable elements (links, form controls, labels, summaries, editable content, elements
// that take focus by tab, and elements with an interactive role) keep their clicks unless
// they carry the attribute themselves.
//
// A single primary-button press on a drag handle starts a window drag; the press does
// nothing else in the page. A double click released where it was pressed toggles maximize.
(function () {
  const INTERNALS = @@INTERNALS@@;
  const ATTRIBUTE = @@DRAG_REGION_ATTRIBUTE@@;
  const INSTALLED = Symbol.for(ATTRIBUTE);
  const CLICKABLE_TAGS = new Set(
      ["A", "BUTTON", "INPUT", "SELECT", "TEXTAREA", "LABEL", "SUMMARY"]);
  const CLICKABLE_ROLES = new Set(
      ["button", "link", "menuitem", "tab", "checkbox", "radio", "switch", "option"]);
  if (window[INSTALLED]) return;
  Object.defineProperty(window, INSTALLED, {value: true});

  function isClickable(element) {
    if (CLICKABLE_TAGS.has(String(element.tagName).toUpperCase())) return true;
    const editable = element.getAttribute("contenteditable");
    if (editable !== null && editable.toLowerCase() !== "false") return true;
    const tabindex = element.getAttribute("tabindex");
    if (tabindex !== null && tabindex.trim() !== "-1") return true;
    const role = element.getAttribute("role");
    return role !== null &&
        role.trim().toLowerCase().split(/\s+/).some((token) => CLICKABLE_ROLES.has(token));
  }

  // Whether a press on `target` drags the window: the nearest element, from the target
  // upwards, that decides wins.
  function isDragHandle(target) {
    for (let element = target; element && typeof element.getAttribute === "function";
         element = element.parentElement) {
      const mark = element.getAttribute(ATTRIBUTE);
      if (mark === "false") return false;
      if (mark === "deep") return true;
      if (mark !== null) {
        if (element === target) return true;
        continue;
      }
      if (isClickable(element)) return false;
    }
    return false;
  }

  function invoke(cmd) {
    return window[INTERNALS].invoke(cmd);
  }

  // Where the second press of a double click on a drag handle went down, until released.
  let doublePress = null;

  window.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || !isDragHandle(event.target)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (event.detail === 2) {
      doublePress = {x: event.clientX, y: event.clientY};
    } else {
      invoke("plugin:window|start_dragging");
    }
  }, true);

  window.addEventListener("mouseup", (event) => {
    if (event.button !== 0 || doublePress === null) return;
    const pressedHere = doublePress.x === event.clientX && doublePress.y === event.clientY;
    doublePress = null;
    if (pressedHere) invoke("plugin:window|internal_toggle_maximize");
  }, true);
})();
