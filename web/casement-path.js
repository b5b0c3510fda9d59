// Page-side functions for the path command group: the application's and the user's
// folders, and POSIX path arithmetic done by the shell. Thin wrappers over invoke.
import { invoke } from "./casement-api.js";

const path = (command, args) => invoke("plugin:path|" + command, args);

/** The folders resolveDirectory knows, by the numbers the shell expects. */
export const BaseDirectory = Object.freeze({
  Audio: 1,
  Cache: 2,
  Config: 3,
  Data: 4,
  LocalData: 5,
  Document: 6,
  Download: 7,
  Picture: 8,
  Public: 9,
  Video: 10,
  Resource: 11,
  Temp: 12,
  AppConfig: 13,
  AppData: 14,
  AppLocalData: 15,
  AppCache: 16,
  AppLog: 17,
  Desktop: 18,
  Executable: 19,
  Font: 20,
  Home: 21,
  Runtime: 22,
  Template: 23,
});

/** The folder `directory` (a BaseDirectory number), with `subpath` joined when given. */
export const resolveDirectory = (directory, subpath) =>
  path("resolve_directory", { directory, path: subpath ?? null });

export const appDataDir = () => resolveDirectory(BaseDirectory.AppData);
export const appConfigDir = () => resolveDirectory(BaseDirectory.AppConfig);
export const appCacheDir = () => resolveDirectory(BaseDirectory.AppCache);
export const appLocalDataDir = () => resolveDirectory(BaseDirectory.AppLocalData);
export const appLogDir = () => resolveDirectory(BaseDirectory.AppLog);
export const homeDir = () => resolveDirectory(BaseDirectory.Home);
export const downloadDir = () => resolveDirectory(BaseDirectory.Download);
export const documentDir = () => resolveDirectory(BaseDirectory.Document);
export const tempDir = () => resolveDirectory(BaseDirectory.Temp);

/** An absolute path from the parts, taken right to left against the working folder. */
export const resolve = (...paths) => path("resolve", { paths });
export const normalize = (p) => path("normalize", { path: p });
export const join = (...paths) => path("join", { paths });
export const dirname = (p) => path("dirname", { path: p });
/** The extension without its dot; rejects for a path without one. */
export const extname = (p) => path("extname", { path: p });
export const basename = (p, ext) => path("basename", { path: p, ext: ext ?? null });
export const isAbsolute = (p) => path("is_absolute", { path: p });

/** The path separator and the list delimiter of this platform. */
export const sep = "/";
export const delimiter = ":";
