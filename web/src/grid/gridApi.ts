/**
 * The grid kit as the rest of the grid folder sees it: its facade, loosely
 * typed (the host calls a small set of its operations and checks for
 * alternatives at run time), and the kit's exports once the first grid has
 * loaded them.
 */

export type GridApi = any; // eslint-disable-line @typescript-eslint/no-explicit-any

let kitExports: GridApi = null;

/** The grid packages' exports, or null before the first grid has loaded them. */
export function loadedKit(): GridApi {
  return kitExports;
}

/** Called once by the kit loader. */
export function rememberKit(exports: GridApi): void {
  kitExports = exports;
}
