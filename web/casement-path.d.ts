// Types for casement-path.js.

export declare const BaseDirectory: Readonly<{
  Audio: 1; Cache: 2; Config: 3; Data: 4; LocalData: 5; Document: 6; Download: 7;
  Picture: 8; Public: 9; Video: 10; Resource: 11; Temp: 12; AppConfig: 13; AppData: 14;
  AppLocalData: 15; AppCache: 16; AppLog: 17; Desktop: 18; Executable: 19; Font: 20;
  Home: 21; Runtime: 22; Template: 23;
}>;
export type BaseDirectoryNumber = (typeof BaseDirectory)[keyof typeof BaseDirectory];

export function resolveDirectory(directory: BaseDirectoryNumber, subpath?: string): Promise<string>;
export function appDataDir(): Promise<string>;
export function appConfigDir(): Promise<string>;
export function appCacheDir(): Promise<string>;
export function appLocalDataDir(): Promise<string>;
export function appLogDir(): Promise<string>;
export function homeDir(): Promise<string>;
export function downloadDir(): Promise<string>;
export function documentDir(): Promise<string>;
export function tempDir(): Promise<string>;
export function resolve(...paths: string[]): Promise<string>;
export function normalize(path: string): Promise<string>;
export function join(...paths: string[]): Promise<string>;
export function dirname(path: string): Promise<string>;
export function extname(path: string): Promise<string>;
export function basename(path: string, ext?: string): Promise<string>;
export function isAbsolute(path: string): Promise<boolean>;
export declare const sep: "/";
export declare const delimiter: ":";
