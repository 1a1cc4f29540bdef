// What the reader worker does with a file, apart from the worker itself (so
// that tests can drive it without one).
import type { WorkbookSnapshot } from '../grid/snapshot';
import { importXlsx, type ImportResult } from './importXlsx';
import type { PackageFacts } from './package/readingCopy';
import { IMPORT_LIMITS, WorkbookRefused } from './package/importLimits';
import { packBaseline, packedBuffers, type PackedBaseline } from './save/baseline';
import { bytesOfSource, type WorkbookSource } from './workbookSource';

export interface ReadRequest {
  source: WorkbookSource;
}

/**
 * The reader's messages to the page, in this order: the names of the sheets
 * the grid will show (as soon as the package is checked), the workbook (or
 * why not), then its baseline.
 */
export type ReaderMessage =
  | { kind: 'sheets'; names: string[] }
  | {
      kind: 'read';
      /** The grid's record, as JSON text where that keeps every value (see recordForPage). */
      record: string | WorkbookSnapshot;
      facts: PackageFacts;
      /** The file's bytes, handed back for the save (transferred, not copied). */
      bytes: Uint8Array;
    }
  | { kind: 'failed'; refused: boolean; message: string }
  | { kind: 'baseline'; baseline: PackedBaseline }
  | { kind: 'baselineFailed'; message: string };

export type PostToPage = (message: ReaderMessage, transfer: Transferable[]) => void;

const messageOf = (err: unknown) => (err instanceof Error ? err.message : String(err));

/**
 * Reads the workbook and posts it; then posts its baseline (what the save
 * compares the grid with), taken from the reader's own copy of the record,
 * which the grid never touches: the page loads the grid meanwhile instead of
 * waiting for it.
 */
export async function readWorkbook(source: WorkbookSource, post: PostToPage): Promise<void> {
  let result: ImportResult;
  let bytes: Uint8Array;
  try {
    bytes = await bytesOfSource(source);
    result = await importXlsx(bytes, IMPORT_LIMITS, (names) => post({ kind: 'sheets', names }, []));
    post({ kind: 'read', record: recordForPage(result.univerData), facts: result.facts, bytes }, [bytes.buffer as ArrayBuffer]);
  } catch (err) {
    // Whatever fails before the page has the workbook (the reading, or
    // handing it over) is the open's failure: the page is told, never left waiting.
    post({ kind: 'failed', refused: err instanceof WorkbookRefused, message: messageOf(err) }, []);
    return;
  }
  try {
    const baseline = packBaseline(result.univerData);
    post({ kind: 'baseline', baseline }, packedBuffers(baseline));
  } catch (err) {
    post({ kind: 'baselineFailed', message: messageOf(err) }, []);
  }
}

// A number JSON would not give back as it is: NaN and the infinities turn
// into null, -0 into 0.
const changedByJson = (x: number) => x !== x || x === Infinity || x === -Infinity || (x === 0 && 1 / x < 0);

// A value JSON text would drop or change (objects are looked into separately).
const lostInJson = (x: unknown) =>
  x === undefined || typeof x === 'bigint' || typeof x === 'function' || typeof x === 'symbol' || (typeof x === 'number' && changedByJson(x));

/** Whether JSON text gives back every value of the record: plain objects and arrays of texts, finite numbers, booleans and nulls. */
function survivesJson(record: WorkbookSnapshot): boolean {
  const stack: object[] = [record];
  while (stack.length > 0) {
    const value = stack.pop()!;
    const isArray = Array.isArray(value);
    if (!isArray && Object.getPrototypeOf(value) !== Object.prototype) return false;
    for (const x of isArray ? value : Object.values(value)) {
      // An undefined property is left out of the text, as it is absent from the record.
      if (typeof x === 'object' && x !== null) stack.push(x);
      else if (isArray ? lostInJson(x) : x !== undefined && lostInJson(x)) return false;
    }
  }
  return true;
}

/**
 * The record as the page should receive it: as JSON text, which the page
 * parses several times faster than it takes an object per cell through a
 * worker message; as the record itself when JSON would change a value in it.
 */
export function recordForPage(record: WorkbookSnapshot): string | WorkbookSnapshot {
  if (!survivesJson(record)) return record;
  try {
    return JSON.stringify(record);
  } catch {
    return record; // longer than the engine's longest text
  }
}
