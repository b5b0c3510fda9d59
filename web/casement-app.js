// Page-side functions for the app command group: the application's identity and what
// the shell offers. Thin wrappers over invoke.
import { invoke } from "./casement-api.js";

const app = (command, args) => invoke("plugin:app|" + command, args);

/** The application's version text, e.g. "0.1.0". */
export const getVersion = () => app("version");
/** The product name, "Cuspira". */
export const getName = () => app("name");
/** The window shell's version text. */
export const getShellVersion = () => app("casement_version");
/** The bundle identifier, verbatim. */
export const getIdentifier = () => app("identifier");
/** The package format the program came in, or null when unknown (always on Linux). */
export const getBundleType = () => app("bundle_type");
/** Whether the shell can show several windows. */
export const supportsMultipleWindows = () => app("supports_multiple_windows");

/**
 * Registers `channel` (a Channel) for application-level events named `event`. Linux has
 * none yet, so the channel stays silent; the call is accepted for portable page code.
 */
export const registerListener = (event, channel) =>
  app("register_listener", { event, handler: channel });
/** Forgets a channel registered with registerListener. */
export const removeListener = (event, channel) =>
  app("remove_listener", { event, handler: channel });
