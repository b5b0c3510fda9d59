// Type declarations for casement-api.js.

export interface InvokeOptions {
  headers?: Record<string, string> | Headers | Array<[string, string]>;
}

export type EventTarget =
  | {kind: "Any"}
  | {kind: "AnyLabel"; label: string}
  | {kind: "App"}
  | {kind: "Window"; label: string}
  | {kind: "Webview"; label: string}
  | {kind: "WebviewWindow"; label: string};

export interface Event<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => Promise<void>;

/** The method name under which an object says how it travels in command arguments. */
export const TO_IPC_KEY: "__CASEMENT_TO_IPC_KEY__";

export function isCasement(): boolean;
export function invoke<T = unknown>(
  cmd: string,
  args?: Record<string, unknown> | ArrayBuffer | Uint8Array | number[],
  options?: InvokeOptions,
): Promise<T>;
export function transformCallback<T = unknown>(callback: (data: T) => void, once?: boolean): number;
export function convertFileSrc(filePath: string, protocol?: string): string;

export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  constructor(onmessage?: (message: T) => void);
  close(): void;
  toJSON(): string;
}

export function listen<T = unknown>(
  event: string,
  handler: (event: Event<T>) => void,
  options?: {target?: string | EventTarget},
): Promise<UnlistenFn>;
export function once<T = unknown>(
  event: string,
  handler: (event: Event<T>) => void,
  options?: {target?: string | EventTarget},
): Promise<UnlistenFn>;
export function emit(event: string, payload?: unknown): Promise<void>;
export function emitTo(target: string | EventTarget, event: string, payload?: unknown): Promise<void>;
export function onDeepLink(handler: (urls: string[]) => void): Promise<UnlistenFn>;
