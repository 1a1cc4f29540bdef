import type { OfferedFile } from '../commands/workbookFiles';

/**
 * Where a workbook to open comes from: bytes the page holds (a save read
 * back, a test), or a file the native side offered as a one-time address
 * (see offerWorkbookFile), which the reader fetches as binary.
 */
export type WorkbookSource = Uint8Array | OfferedFile;

/** The bytes of a source; an offered file is fetched (once: the address then answers nothing). */
export async function bytesOfSource(source: WorkbookSource): Promise<Uint8Array> {
  if (source instanceof Uint8Array) return source;
  let response: Response;
  try {
    response = await fetch(source.url);
  } catch (err) {
    throw new Error(`The workbook could not be read: ${err instanceof Error ? err.message : String(err)}.`);
  }
  if (!response.ok) throw new Error(`The workbook could not be read: its bytes were not handed over (${response.status}).`);
  return new Uint8Array(await response.arrayBuffer());
}
