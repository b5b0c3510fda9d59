// Types for casement-app.js.
import type { Channel } from "./casement-api.js";

export function getVersion(): Promise<string>;
export function getName(): Promise<string>;
export function getShellVersion(): Promise<string>;
export function getIdentifier(): Promise<string>;
export function getBundleType(): Promise<string | null>;
export function supportsMultipleWindows(): Promise<boolean>;
export function registerListener(event: string, channel: Channel): Promise<null>;
export function removeListener(event: string, channel: Channel): Promise<null>;
