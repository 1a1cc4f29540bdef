import { importXlsx, type ImportResult } from './importXlsx';
import type { ImportAnswer, ImportRequest } from './importWorker';
import { WorkbookRefused } from './package/importLimits';
import { baselineOf } from './save/baseline';
import type { XlsxBase } from './save/saveOverPackage';
import { bytesOfSource, type WorkbookSource } from './workbookSource';

export interface OpenedWorkbook extends Omit<ImportResult, 'facts'> {
  base: XlsxBase;
}

interface Reader {
  worker: Worker;
  // Set when the worker failed before it was handed a file (its script did not load).
  failed: boolean;
}

// A reader started ahead of need (when an open begins: the dialog, the grid
// and the file's transfer take longer than the worker's script to load and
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

// Reads the workbook in a worker of its own, ended as soon as it answers.
// Bytes the page holds go to it as a copy (the caller keeps its own); the
// worker hands the bytes it read back without a copy.
function importInWorker(source: WorkbookSource): Promise<{ result: ImportResult; bytes: Uint8Array }> {
  return new Promise((resolve, reject) => {
    const worker = takeReader();
    const end = () => worker.terminate();
    worker.onmessage = (event: MessageEvent<ImportAnswer>) => {
      end();
      const answer = event.data;
      if (answer.ok) resolve({ result: answer.result, bytes: answer.bytes });
      else reject(answer.refused ? new WorkbookRefused(answer.message) : new Error(answer.message));
    };
    worker.onerror = (event) => {
      end();
      event.preventDefault();
      reject(new Error(`The workbook could not be read: ${event.message || 'its reader stopped'}.`));
    };
    const request: ImportRequest = { source: source instanceof Uint8Array ? source.slice() : source };
    worker.postMessage(request, request.source instanceof Uint8Array ? [request.source.buffer] : []);
  });
}

async function importHere(source: WorkbookSource): Promise<{ result: ImportResult; bytes: Uint8Array }> {
  const bytes = await bytesOfSource(source);
  return { result: await importXlsx(bytes), bytes };
}

/**
 * Opens an .xlsx: the grid's workbook record and the file it came from, for
 * the save. The reading (and the fetch of an offered file) runs in a worker
 * where the page has one.
 */
export async function openWorkbook(source: WorkbookSource): Promise<OpenedWorkbook> {
  const { result, bytes } = typeof Worker === 'undefined' ? await importHere(source) : await importInWorker(source);
  const { univerData, facts } = result;
  // Before the grid takes the record: what the file held, to find the changes at a save.
  const baseline = baselineOf(univerData);
  return { univerData, base: { bytes, facts, baseline } };
}
