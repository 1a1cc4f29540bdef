import type { WorkbookSnapshot } from '../grid/snapshot';
import { importXlsx, type ImportResult } from './importXlsx';
import type { ReaderMessage, ReadRequest } from './readWorkbook';
import { IMPORT_LIMITS, refusals, WorkbookRefused } from './package/importLimits';
import { baselineOf, PendingBaseline, type Baseline, type PackedBaseline } from './save/baseline';
import type { XlsxBase } from './save/saveOverPackage';
import { bytesOfSource, type WorkbookSource } from './workbookSource';

export interface OpenedWorkbook extends Omit<ImportResult, 'facts'> {
  base: XlsxBase;
}

/** Hears the names of the sheets the grid will show, once the package is checked and before its cells are read. */
export type SheetsKnown = (shownSheetNames: string[]) => void;

interface Reader {
  worker: Worker;
  // Set when the worker failed before it was handed a file (its script did not load).
  failed: boolean;
}

// A reader started ahead of need (when the open dialog shows: the person
// takes longer to pick a file than the worker's script takes to load and
// compile), so that the open does not wait for it. Each reader reads one file
// and is ended: a hostile file costs only its own worker. None is kept
// between opens: an idle reader holds some 15 MiB.
let spare: Reader | null = null;

function startReader(): Reader {
  const reader: Reader = { worker: new Worker(new URL('./importWorker.ts', import.meta.url), { type: 'module' }), failed: false };
  reader.worker.onerror = (event) => {
    event.preventDefault();
    reader.failed = true;
  };
  return reader;
}

/** Starts the spare reader if there is none (and the page has workers). */
export function prepareReader(): void {
  if (typeof Worker === 'undefined' || spare) return;
  spare = startReader();
}

/** Ends the spare reader: the open it was started for is not coming (a cancelled dialog). */
export function dropSpareReader(): void {
  spare?.worker.terminate();
  spare = null;
}

function takeReader(): Worker {
  const reader = spare && !spare.failed ? spare : startReader();
  if (spare && spare !== reader) spare.worker.terminate();
  spare = null;
  return reader.worker;
}

const recordFromReader = (record: string | WorkbookSnapshot): WorkbookSnapshot =>
  typeof record === 'string' ? (JSON.parse(record) as WorkbookSnapshot) : record;

interface Read {
  result: ImportResult;
  bytes: Uint8Array;
  baseline: Promise<PackedBaseline | Baseline>;
}

// Reads the workbook in a worker of its own, ended once it has handed over
// the workbook and then its baseline. Bytes the page holds go to it as a copy
// (the caller keeps its own); the worker hands the bytes it read back without
// a copy.
function importInWorker(source: WorkbookSource, sheetsKnown: SheetsKnown): Promise<Read> {
  return new Promise((resolve, reject) => {
    const worker = takeReader();
    let answered = false;
    // The read as a whole is bounded too: a file that keeps the reader busy
    // past the limit is refused, and its worker ended.
    const overtime = setTimeout(() => {
      if (answered) return;
      answer();
      worker.terminate();
      reject(refusals.tookTooLong(IMPORT_LIMITS.readSeconds));
    }, IMPORT_LIMITS.readSeconds * 1000);
    const answer = () => {
      answered = true;
      clearTimeout(overtime);
    };
    let baselineArrived: (baseline: PackedBaseline) => void = () => undefined;
    let baselineLost: (err: Error) => void = () => undefined;
    const baseline = new Promise<PackedBaseline>((res, rej) => {
      baselineArrived = res;
      baselineLost = rej;
    });
    const stopped = (why: string) => {
      worker.terminate();
      if (!answered) {
        answer();
        reject(new Error(`The workbook could not be read: ${why}.`));
      } else
        baselineLost(
          new Error(`The workbook cannot be saved over its file: its reader stopped (${why}) before it handed over the cells as they were read. Open the file again to save it.`),
        );
    };
    worker.onmessage = (event: MessageEvent<ReaderMessage>) => {
      const message = event.data;
      switch (message.kind) {
        case 'sheets':
          if (!answered) sheetsKnown(message.names);
          break;
        case 'read':
          answer();
          resolve({ result: { univerData: recordFromReader(message.record), facts: message.facts }, bytes: message.bytes, baseline });
          break;
        case 'failed':
          answer();
          worker.terminate();
          reject(message.refused ? new WorkbookRefused(message.message) : new Error(message.message));
          break;
        case 'baseline':
          worker.terminate();
          baselineArrived(message.baseline);
          break;
        case 'baselineFailed':
          stopped(message.message);
          break;
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      stopped(event.message || 'its reader stopped');
    };
    worker.onmessageerror = () => stopped('its answer could not be received');
    const request: ReadRequest = { source: source instanceof Uint8Array ? source.slice() : source };
    worker.postMessage(request, request.source instanceof Uint8Array ? [request.source.buffer] : []);
  });
}

// The same where the page has no workers: the baseline is taken before the
// caller (the grid) has the record.
async function importHere(source: WorkbookSource, sheetsKnown: SheetsKnown): Promise<Read> {
  const bytes = await bytesOfSource(source);
  const result = await importXlsx(bytes, IMPORT_LIMITS, sheetsKnown);
  return { result, bytes, baseline: Promise.resolve(baselineOf(result.univerData)) };
}

/**
 * Opens an .xlsx: the grid's workbook record and the file it came from, for
 * the save. `sheetsKnown` hears the names of the sheets the grid will show
 * before the cells are read. The reading (and the fetch of an offered file) runs in a worker
 * where the page has one; what the file held, to find the changes at a save,
 * follows from it while the grid loads the record.
 */
export async function openWorkbook(source: WorkbookSource, sheetsKnown: SheetsKnown = () => undefined): Promise<OpenedWorkbook> {
  const { result, bytes, baseline } =
    typeof Worker === 'undefined' ? await importHere(source, sheetsKnown) : await importInWorker(source, sheetsKnown);
  const { univerData, facts } = result;
  return { univerData, base: { bytes, facts, baseline: new PendingBaseline(baseline) } };
}
