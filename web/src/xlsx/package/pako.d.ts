// The part of pako 1.0 the package reader and writer use.
declare module 'pako' {
  export interface InflateOptions {
    raw?: boolean;
    chunkSize?: number;
  }
  export class Inflate {
    constructor(options?: InflateOptions);
    onData: (chunk: Uint8Array) => void;
    onEnd: (status: number) => void;
    push(data: Uint8Array, mode?: boolean | number): boolean;
    err: number;
    msg: string;
    ended: boolean;
  }
  export class Deflate {
    constructor(options?: { raw?: boolean; level?: number });
    onData: (chunk: Uint8Array) => void;
    onEnd: (status: number) => void;
    push(data: Uint8Array, mode?: boolean | number): boolean;
  }
  export function deflateRaw(data: Uint8Array, options?: { level?: number }): Uint8Array;
}
