// Reads a workbook off the page's main thread: a slow or hostile file costs
// only this worker, which the page ends when it is done with it.
import { importXlsx } from './importXlsx';
import { WorkbookRefused } from './package/importLimits';
import { bytesOfSource, type WorkbookSource } from './workbookSource';

export interface ImportRequest {
  source: WorkbookSource;
}

export type ImportAnswer =
  | {
      ok: true;
      result: Awaited<ReturnType<typeof importXlsx>>;
      /** The file's bytes, handed back for the save (transferred, not copied). */
      bytes: Uint8Array;
    }
  | { ok: false; refused: boolean; message: string };

self.onmessage = async (event: MessageEvent<ImportRequest>) => {
  let answer: ImportAnswer;
  const transfer: Transferable[] = [];
  try {
    const bytes = await bytesOfSource(event.data.source);
    answer = { ok: true, result: await importXlsx(bytes), bytes };
    transfer.push(bytes.buffer);
  } catch (err) {
    answer = { ok: false, refused: err instanceof WorkbookRefused, message: err instanceof Error ? err.message : String(err) };
  }
  self.postMessage(answer, { transfer });
};
