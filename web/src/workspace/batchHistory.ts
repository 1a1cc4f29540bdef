import type { SessionMessage } from '../commands/sessions';
import type { BatchStatus, ChangeBatch } from '../workbook/records';

/** What a resumed session shows for a request whose outcome the store does not hold. */
export const NO_OUTCOME_TEXT = 'No result was stored for this request: it ended before its reply was kept.';

function parsedPayload(message: SessionMessage): Record<string, unknown> | null {
  try {
    const payload: unknown = JSON.parse(message.payload);
    return payload && typeof payload === 'object' ? (payload as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

// The store's time ("YYYY-MM-DD HH:MM:SS", UTC) as an ISO time; any other text as it is.
function isoTime(stored: string): string {
  const at = new Date(`${stored.replace(' ', 'T')}Z`);
  return Number.isNaN(at.getTime()) ? stored : at.toISOString();
}

/**
 * The review history of a session from its stored messages: every request in
 * the order it was asked, each as the last stored version of its batch. A
 * prompt names its batch (older prompts are paired with the next batch record
 * of the same prompt); a prompt whose batch was never stored stays with its
 * text and a note that its outcome is unknown. Messages of other roles and
 * payloads that do not parse or hold no batch are skipped.
 */
export function batchesFromMessages(messages: SessionMessage[]): ChangeBatch[] {
  const order: string[] = [];
  const latest = new Map<string, ChangeBatch>();
  // Prompts stored without their batch's id, waiting for a batch record to claim them.
  const unclaimed: string[] = [];
  for (const message of messages) {
    const payload = parsedPayload(message);
    if (!payload) continue;
    if (message.role === 'user') {
      if (typeof payload.prompt !== 'string') continue;
      const named = typeof payload.batch_id === 'string' ? payload.batch_id : null;
      if (named !== null && latest.has(named)) continue;
      const id = named ?? `prompt-${message.id}`;
      order.push(id);
      latest.set(id, {
        id,
        prompt: payload.prompt,
        justification: '',
        mutations: [],
        status: 'pending',
        created_at: isoTime(message.created_at),
        error: NO_OUTCOME_TEXT,
      });
      if (named === null) unclaimed.push(id);
      continue;
    }
    if (message.role !== 'agent_batch') continue;
    const batch = payload.batch;
    if (!batch || typeof batch !== 'object' || typeof (batch as ChangeBatch).id !== 'string') continue;
    const record = { ...(batch as ChangeBatch) };
    record.mutations = Array.isArray(record.mutations) ? record.mutations : [];
    if (!latest.has(record.id)) {
      let waiting = unclaimed.length - 1;
      while (waiting >= 0 && latest.get(unclaimed[waiting])?.prompt !== record.prompt) waiting--;
      if (waiting >= 0) {
        // The batch takes the place of its prompt.
        const [placeholder] = unclaimed.splice(waiting, 1);
        order[order.indexOf(placeholder)] = record.id;
        latest.delete(placeholder);
      } else {
        order.push(record.id);
      }
    }
    latest.set(record.id, record);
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
