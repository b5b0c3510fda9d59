// Type declarations for casement-image.js.

export type ByteSource = ArrayBuffer | ArrayBufferView | number[];

export interface ImageSize {
  width: number;
  height: number;
}

export class Image {
  constructor(rid: number);
  readonly rid: number;
  static new(rgba: ByteSource, width: number, height: number): Promise<Image>;
  static fromBytes(bytes: ByteSource): Promise<Image>;
  static fromPath(path: string): Promise<Image>;
  rgba(): Promise<Uint8Array>;
  size(): Promise<ImageSize>;
  close(): Promise<void>;
  toJSON(): number;
}

export function closeResource(rid: number): Promise<null>;
