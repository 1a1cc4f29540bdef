// Reads a workbook off the page's main thread: a slow or hostile file costs
// only this worker, which the page ends when it is done with it.
import { importXlsx } from './importXlsx';
import { WorkbookRefused } from './package/importLimits';

export interface ImportRequest {
  bytes: Uint8Array;
}

export type ImportAnswer =
  | { ok: true; result: Awaited<ReturnType<typeof importXlsx>> }
  | { ok: false; refused: boolean; message: string };

self.onmessage = async (event: MessageEvent<ImportRequest>) => {
  let answer: ImportAnswer;
  try {
    answer = { ok: true, result: await importXlsx(event.data.bytes) };
  } catch (err) {
    answer = { ok: false, refused: err instanceof WorkbookRefused, message: err instanceof Error ? err.message : String(err) };
  }
  self.postMessage(answer);
};
