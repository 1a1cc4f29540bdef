import { invoke } from '../native';
import type { WorkbookSnapshot } from '../grid/snapshot';
import { base64FromBytes, bytesFromBase64 } from './base64';

const DRAFT_SUFFIX = '.tbsnap';

/**
 * A workbook file handed to the page as an address its reader fetches once,
 * as binary: the bytes never become a string on the page's main thread.
 */
export interface OfferedFile {
  url: string;
  size: number;
}

export function offerWorkbookFile(path: string): Promise<OfferedFile> {
  return invoke<OfferedFile>('offer_workbook_file', { path });
}

export async function writeWorkbookBytes(path: string, bytes: Uint8Array): Promise<void> {
  await invoke('write_workbook_file', { path, bytesB64: base64FromBytes(bytes) });
}

export async function appendChangeBatch(workbookPath: string, batchJson: string): Promise<void> {
  await invoke('append_change_batch', { workbookPath, batchJson });
}

/** Stores a draft tab's grid snapshot beside its path, as UTF-8 JSON. */
export async function writeDraftSnapshot(path: string, snapshot: WorkbookSnapshot): Promise<void> {
  const bytes = new TextEncoder().encode(JSON.stringify(snapshot));
  await invoke('write_workbook_file', { path: path + DRAFT_SUFFIX, bytesB64: base64FromBytes(bytes) });
}

/** The tab ids of the saved workbooks' snapshots of unsaved work the page keeps for a restore. */
export function listRecoverySnapshots(): Promise<string[]> {
  return invoke<string[]>('list_recovery_snapshots');
}

/** Removes a saved workbook's snapshot of unsaved work, kept under its tab's id (done when it is gone already). */
export async function deleteRecoverySnapshot(tabId: string): Promise<void> {
  await invoke('delete_recovery_snapshot', { tabId });
}

/** The stored draft snapshot, or null on any failure (a draft without one opens blank). */
export async function readDraftSnapshot(path: string): Promise<WorkbookSnapshot | null> {
  try {
    const b64 = await invoke<string>('read_workbook_file', { path: path + DRAFT_SUFFIX });
    const text = new TextDecoder('utf-8').decode(bytesFromBase64(b64));
    const parsed = JSON.parse(text);
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as WorkbookSnapshot) : null;
  } catch {
    return null;
  }
}
