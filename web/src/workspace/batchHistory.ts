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
