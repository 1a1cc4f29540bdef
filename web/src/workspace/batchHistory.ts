import type { SessionMessage } from '../commands/sessions';
import type { BatchStatus, ChangeBatch } from '../workbook/records';

/**
 * The review history of a session from its stored messages: one batch per id,
 * the last stored version of it, at the place where the id first appeared.
 * Messages of other roles and payloads that do not parse or hold no batch are skipped.
 */
export function batchesFromMessages(messages: SessionMessage[]): ChangeBatch[] {
  const order: string[] = [];
  const latest = new Map<string, ChangeBatch>();
  for (const message of messages) {
    if (message.role !== 'agent_batch') continue;
    let batch: unknown;
    try {
      batch = (JSON.parse(message.payload) as { batch?: unknown } | null)?.batch;
    } catch {
      continue;
    }
    if (!batch || typeof batch !== 'object' || typeof (batch as ChangeBatch).id !== 'string') continue;
    const record = batch as ChangeBatch;
    if (!latest.has(record.id)) order.push(record.id);
    latest.set(record.id, { ...record, mutations: Array.isArray(record.mutations) ? record.mutations : [] });
  }
  return order.map((id) => latest.get(id)!);
}

/** The most recent batch with the given status, or null. */
export function latestBatchWithStatus(batches: ChangeBatch[], status: BatchStatus): ChangeBatch | null {
  for (let i = batches.length - 1; i >= 0; i--) if (batches[i].status === status) return batches[i];
  return null;
}

/**
 * The batch that the workspace's undo (or redo) key takes back (or applies
 * again), or null: the batch whose step is the newest in the workbook's
 * history (a pending batch is taken back by rejecting it). A batch from an
 * earlier session has no step here: undo takes the latest accepted one once
 * no step is applied, redo the latest rejected one while the history is empty.
 */
export function batchForKey(
  batches: ChangeBatch[],
  newest: { author: string } | null,
  historyEmpty: boolean,
  kind: 'undo' | 'redo',
): ChangeBatch | null {
  // Nothing applied in this session: an accepted batch predates the history (a session resumed).
  if (kind === 'undo' && newest === null) return latestBatchWithStatus(batches, 'accepted');
  if (historyEmpty) return latestBatchWithStatus(batches, 'rejected');
  const batch = newest ? (batches.find((b) => b.id === newest.author) ?? null) : null;
  if (!batch) return null;
  if (kind === 'undo') return batch.status === 'accepted' || batch.status === 'pending' ? batch : null;
  return batch.status === 'rejected' ? batch : null;
}
