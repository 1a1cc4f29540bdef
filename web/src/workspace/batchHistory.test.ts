import { describe, expect, it } from 'vitest';
import type { SessionMessage } from '../commands/sessions';
import { batchesFromMessages, NO_OUTCOME_TEXT } from './batchHistory';

const edit = { type: 'set_cell', address: { sheet: 'S', row: 0, col: 0 }, old_value: null, new_value: 1, new_formula: null, old_formula: null };

let nextId = 0;
function message(role: string, payload: unknown): SessionMessage {
  return { id: ++nextId, session_id: 's', role, payload: JSON.stringify(payload), created_at: '2026-12-01 10:20:30' };
}
const prompt = (text: string, batchId?: string) => message('user', batchId ? { prompt: text, batch_id: batchId } : { prompt: text });
const record = (id: string, text: string, status: string, more: object = {}) =>
  message('agent_batch', { batch: { id, prompt: text, justification: '', mutations: [edit], status, created_at: '2026-12-01T10:20:30.000Z', ...more } });

const shown = (messages: SessionMessage[]) =>
  batchesFromMessages(messages).map((b) => [b.prompt, b.status, b.mutations.length, b.error ?? null, b.stopped ?? false]);

describe('a resumed session shows every request with how it ended', () => {
  it.each([
    [
      'a request that failed before any edit',
      [prompt('Sum it', 'a'), record('a', 'Sum it', 'pending', { mutations: [], error: 'Claude API error 401' })],
      [['Sum it', 'pending', 0, 'Claude API error 401', false]],
    ],
    [
      'a request that failed after an edit stays reviewable',
      [prompt('Fill', 'a'), message('agent_text', { text: 'Filling.' }), record('a', 'Fill', 'pending', { error: 'timed out' })],
      [['Fill', 'pending', 1, 'timed out', false]],
    ],
    [
      'a stopped request, accepted after the next prompt, keeps its place',
      [prompt('One', 'a'), record('a', 'One', 'pending', { stopped: true }), prompt('Two', 'b'), record('a', 'One', 'accepted', { stopped: true }), record('b', 'Two', 'pending')],
      [
        ['One', 'accepted', 1, null, true],
        ['Two', 'pending', 1, null, false],
      ],
    ],
    [
      'a prompt whose batch was never stored',
      [prompt('Lost', 'a'), prompt('Next', 'b'), record('b', 'Next', 'pending')],
      [
        ['Lost', 'pending', 0, NO_OUTCOME_TEXT, false],
        ['Next', 'pending', 1, null, false],
      ],
    ],
    [
      'older prompts without a batch id pair with the next record of the same prompt',
      [prompt('Failed'), prompt('Works'), record('b', 'Works', 'pending'), prompt('Works'), record('c', 'Works', 'rejected')],
      [
        ['Failed', 'pending', 0, NO_OUTCOME_TEXT, false],
        ['Works', 'pending', 1, null, false],
        ['Works', 'rejected', 1, null, false],
      ],
    ],
    [
      'a record whose prompt was not stored comes in its own place',
      [record('a', 'Alone', 'accepted'), prompt('After', 'b')],
      [
        ['Alone', 'accepted', 1, null, false],
        ['After', 'pending', 0, NO_OUTCOME_TEXT, false],
      ],
    ],
  ] as [string, SessionMessage[], unknown[]][])('%s', (_label, messages, expected) => {
    expect(shown(messages)).toEqual(expected);
  });

  it('gives an unanswered prompt the time it was asked and skips prompts that do not parse', () => {
    const messages = [message('user', { text: 'no prompt' }), { ...prompt('x'), payload: '{cut' }, prompt('Asked', 'a')];
    const [only, ...rest] = batchesFromMessages(messages);
    expect(rest).toEqual([]);
    expect(only).toMatchObject({ id: 'a', prompt: 'Asked', created_at: '2026-12-01T10:20:30.000Z', mutations: [] });
  });
});
