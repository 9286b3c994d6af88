// Types of update-server.mjs for the TypeScript browser tests.
export const DESCRIPTION_PATH: string;

export interface Material {
  dir: string;
  caFile: string;
  cert: Buffer;
  key: Buffer;
  /** Base64 of the minisign public key file, as the updater is configured. */
  publicKey: string;
  /** The signature file's text for `file`, bound to this version and file name. */
  sign(file: string, version: string): string;
  remove(): void;
}

export function makeMaterial(): Material;

export interface Answer {
  status: number;
  body?: string | Buffer;
  contentType?: string;
  /** Sent in pieces of this many bytes, `pauseMs` apart. */
  piece?: number;
  pauseMs?: number;
  /** Sent without a Content-Length. */
  chunked?: boolean;
}

export interface UpdateServer {
  /** The endpoint template, as the updater is configured. */
  endpoint: string;
  url(pathName: string): string;
  /** What GET on a path answers from now on. */
  put(pathName: string, answer: Answer): void;
  stop(): Promise<void>;
}

export function startUpdateServer(material: Material): Promise<UpdateServer>;

/** The environment that points a test build at this server. */
export function updaterEnv(material: Material, server: UpdateServer): Record<string, string>;
