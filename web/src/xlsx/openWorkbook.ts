import { importXlsx, type ImportResult } from './importXlsx';
import type { ImportAnswer } from './importWorker';
import { WorkbookRefused } from './package/importLimits';
import { baselineOf } from './save/baseline';
import type { XlsxBase } from './save/saveOverPackage';

export interface OpenedWorkbook extends Omit<ImportResult, 'facts'> {
  base: XlsxBase;
}

// Reads the bytes in a worker of its own, ended as soon as it answers.
function importInWorker(bytes: Uint8Array): Promise<ImportResult> {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL('./importWorker.ts', import.meta.url), { type: 'module' });
    const copy = bytes.slice();
    worker.onmessage = (event: MessageEvent<ImportAnswer>) => {
      worker.terminate();
      const answer = event.data;
      if (answer.ok) resolve(answer.result);
      else reject(answer.refused ? new WorkbookRefused(answer.message) : new Error(answer.message));
    };
    worker.onerror = (event) => {
      worker.terminate();
      event.preventDefault();
      reject(new Error(`The workbook could not be read: ${event.message || 'its reader stopped'}.`));
    };
    worker.postMessage({ bytes: copy }, [copy.buffer]);
  });
}

/**
 * Opens .xlsx bytes: the grid's workbook record and the file it came from,
 * for the save. The reading runs in a worker where the page has one.
 */
export async function openWorkbook(bytes: Uint8Array): Promise<OpenedWorkbook> {
  const { univerData, styleOps, facts } = typeof Worker === 'undefined' ? await importXlsx(bytes) : await importInWorker(bytes);
  // Before the grid takes the record: what the file held, to find the changes at a save.
  const baseline = baselineOf(univerData);
  return { univerData, styleOps, base: { bytes, facts, baseline } };
}
