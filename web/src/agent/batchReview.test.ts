/**
 * Reviewing batches that change a workbook's structure, in the one history of
 * the workbook: undo, reject and redo go back and forth exactly, and never
 * over an edit made after them.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AgentEvent } from '../commands/agentEventBus';
import { PERSON } from '../grid/stepHistory';
import type { ChangeBatch } from '../workbook/records';
import { batchForKey } from '../workspace/batchHistory';
import { createHarness, type Harness } from './testing/agentHarness';
import type { FakeGrid } from './testing/fakeGrid';

let h: Harness;
beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  h = createHarness();
});
afterEach(() => {
  h.bridge.uninstall();
  vi.restoreAllMocks();
});

let callNo = 0;
const tabOf = (tabId: string) => h.state().tabs.find((t) => t.id === tabId)!;
const batchOf = (tabId: string, batchId: string) => tabOf(tabId).batches.find((b) => b.id === batchId)!;

async function runBatch(tabId: string, calls: [string, object][], prompt = 'do it'): Promise<string> {
  h.drafts.set(tabId, prompt);
  await h.agent.submitPrompt();
  const batchId = tabOf(tabId).batches.at(-1)!.id;
  h.agent.handleAgentEvent({ kind: 'started', tab_id: tabId, batch_id: batchId });
  for (const [name, input] of calls) {
    const event: AgentEvent = { kind: 'tool_call', tab_id: tabId, batch_id: batchId, tool_use_id: `tu${++callNo}`, name, input: input as Record<string, unknown> };
    h.agent.handleAgentEvent(event);
  }
  h.agent.handleAgentEvent({ kind: 'done', tab_id: tabId, batch_id: batchId, stop_reason: 'end_turn', input_tokens: 0, output_tokens: 0, cache_read_tokens: 0, cache_creation_tokens: 0 });
  await h.settle();
  return batchId;
}

/** Everything a sheet shows, in a form that compares whole. */
function stateOf(grid: FakeGrid) {
  return grid.sheets.map((s) => ({
    name: s.name,
    rows: s.rows,
    cols: s.cols,
    cells: Object.fromEntries([...s.cells].sort()),
    formats: Object.fromEntries([...s.formats].sort()),
    heights: Object.fromEntries(s.heights),
    widths: Object.fromEntries(s.widths),
    merges: s.merges.map((m) => ({ ...m })),
    hidden: [...s.hiddenRows].sort(),
  }));
}

/** A small saved table: header A1:C1, rows 2-4 and a formula column. */
function table(grid: FakeGrid): void {
  const rows: [string, number, number][] = [
    ['Pens', 3, 2],
    ['Paper', 5, 4],
    ['Ink', 1, 9],
  ];
  ['Item', 'Qty', 'Total'].forEach((t, col) => grid.put('Sheet1', 0, col, t));
  grid.sheets[0].formats.set('0,0', { bold: true });
  rows.forEach(([item, qty, price], i) => {
    grid.put('Sheet1', i + 1, 0, item);
    grid.put('Sheet1', i + 1, 1, qty);
    grid.put('Sheet1', i + 1, 2, qty * price, `=B${i + 2}*${price}`);
  });
}

const header = ['set_format', { sheet: 'Sheet1', range: 'A1:C1', format: { bold: true, background_color: '#1F3864' } }] as [string, object];
const insertBefore2 = ['insert_rows', { sheet: 'Sheet1', before: 2, count: 1 }] as [string, object];
const clips = ['set_range', { sheet: 'Sheet1', top_left: 'A2', values: [['Clips', 7]] }] as [string, object];

describe('a structural batch goes back and forth exactly', () => {
  const cases: { name: string; calls: [string, object][]; review: 'reject' | 'undo'; sheets?: string[] }[] = [
    { name: 'format, row inserted, cells written in it', calls: [header, insertBefore2, clips], review: 'reject' },
    { name: 'the same, accepted and undone', calls: [header, insertBefore2, clips], review: 'undo' },
    { name: 'rows deleted', calls: [['delete_rows', { sheet: 'Sheet1', start: 2, count: 2 }]], review: 'undo' },
    {
      name: 'columns inserted and deleted around a write',
      calls: [
        ['insert_columns', { sheet: 'Sheet1', before: 'B', count: 2 }],
        ['set_cell', { sheet: 'Sheet1', cell: 'B1', value: 'new' }],
        ['delete_columns', { sheet: 'Sheet1', start: 'E', count: 1 }],
      ],
      review: 'reject',
    },
    {
      name: 'sheets created, renamed and deleted',
      calls: [
        ['create_sheet', { name: 'Summary' }],
        ['set_cell', { sheet: 'Summary', cell: 'A1', value: 1 }],
        ['rename_sheet', { old_name: 'Sheet1', new_name: 'Data' }],
        ['delete_sheet', { name: 'Notes' }],
      ],
      review: 'undo',
      sheets: ['Sheet1', 'Notes'],
    },
    {
      name: 'sizes, merges, panes and hidden rows',
      calls: [
        ['set_row_height', { sheet: 'Sheet1', rows: '2', height: 40 }],
        ['merge_cells', { sheet: 'Sheet1', range: 'A1:B1' }],
        ['freeze_panes', { sheet: 'Sheet1', rows: 1, columns: 0 }],
        ['hide_rows', { sheet: 'Sheet1', rows: '3' }],
        insertBefore2,
      ],
      review: 'undo',
    },
  ];

  it.each(cases)('$name', async ({ calls, review, sheets }) => {
    const tabId = h.openTab('/w/book.xlsx', sheets);
    const grid = h.grids.get(tabId)!;
    table(grid);
    if (sheets?.includes('Notes')) grid.put('Notes', 0, 0, 'keep me');
    const before = stateOf(grid);
    const batchId = await runBatch(tabId, calls);
    const after = stateOf(grid);
    expect(after).not.toEqual(before);
    if (review === 'undo') {
      await h.agent.acceptBatch(tabId, batchId);
      await h.agent.undoBatch(tabId, batchId);
    } else {
      await h.agent.rejectBatch(tabId, batchId);
    }
    expect(batchOf(tabId, batchId).status).toBe('rejected');
    expect(stateOf(grid)).toEqual(before);
    await h.agent.redoBatch(tabId, batchId);
    expect(batchOf(tabId, batchId).status).toBe('accepted');
    expect(stateOf(grid)).toEqual(after);
    await h.agent.undoBatch(tabId, batchId);
    expect(stateOf(grid)).toEqual(before);
  });

  it('a new row takes the format the row above had when it was inserted', async () => {
    const tabId = h.openTab();
    const grid = h.grids.get(tabId)!;
    table(grid);
    await runBatch(tabId, [header, insertBefore2]);
    expect(grid.getCellFormat('Sheet1', 1, 0)).toMatchObject({ bold: true, background_color: '#1F3864' });
  });
});

describe('a restore never overwrites a later edit', () => {
  it('refuses to undo a batch whose cell a later batch changed, and says which', async () => {
    const tabId = h.openTab();
    const grid = h.grids.get(tabId)!;
    const first = await runBatch(tabId, [['set_cell', { sheet: 'Sheet1', cell: 'A1', value: 'one' }]], 'Write one');
    await h.agent.acceptBatch(tabId, first);
    const second = await runBatch(tabId, [['set_cell', { sheet: 'Sheet1', cell: 'A1', value: 'two' }]], 'Write two');
    await h.agent.acceptBatch(tabId, second);

    await h.agent.undoBatch(tabId, first);
    expect(grid.value('Sheet1', 'A1')).toBe('two');
    expect(batchOf(tabId, first).status).toBe('accepted');
    expect(batchOf(tabId, first).notice).toContain('the request "Write two" at Sheet1!A1');
    expect(h.toasts.at(-1)).toMatchObject({ title: 'Undo refused', status: 'warning' });

    // Taken back newest first, both go.
    await h.agent.undoBatch(tabId, second);
    await h.agent.undoBatch(tabId, first);
    expect(grid.value('Sheet1', 'A1')).toBeUndefined();
    expect(batchOf(tabId, first).notice).toBeUndefined();
    await h.agent.redoBatch(tabId, first);
    await h.agent.redoBatch(tabId, second);
    expect(grid.value('Sheet1', 'A1')).toBe('two');
  });

  it('refuses over the person’s later edit, and lets a disjoint one stand', async () => {
    const tabId = h.openTab();
    const grid = h.grids.get(tabId)!;
    const batchId = await runBatch(tabId, [['set_range', { sheet: 'Sheet1', top_left: 'A1', values: [[1, 2]] }]]);
    await h.agent.acceptBatch(tabId, batchId);
    grid.byHand(() => grid.setCell('Sheet1', 5, 5, 'mine'));
    await h.agent.undoBatch(tabId, batchId);
    expect([grid.value('Sheet1', 'A1'), grid.value('Sheet1', 'F6')]).toEqual([undefined, 'mine']);

    grid.byHand(() => grid.setCell('Sheet1', 0, 1, 'typed'));
    await h.agent.redoBatch(tabId, batchId);
    expect(batchOf(tabId, batchId).status).toBe('rejected');
    expect(batchOf(tabId, batchId).notice).toContain('your own edits at Sheet1!B1');
    expect(grid.value('Sheet1', 'B1')).toBe('typed');
  });

  it('refuses to walk back a batch under a later change of its sheet’s rows', async () => {
    const tabId = h.openTab();
    const grid = h.grids.get(tabId)!;
    table(grid);
    const writes = await runBatch(tabId, [['set_cell', { sheet: 'Sheet1', cell: 'D2', value: 'note' }]]);
    await h.agent.acceptBatch(tabId, writes);
    const rows = await runBatch(tabId, [insertBefore2], 'Add a row');
    await h.agent.acceptBatch(tabId, rows);
    await h.agent.undoBatch(tabId, writes);
    expect(batchOf(tabId, writes).notice).toContain('Sheet1 (its rows, columns or the sheet itself)');
    expect(grid.value('Sheet1', 'D3')).toBe('note');
  });

  it('keeps the person’s edits before a batch reachable once the batch is taken back', async () => {
    const tabId = h.openTab();
    const grid = h.grids.get(tabId)!;
    grid.byHand(() => grid.setCell('Sheet1', 0, 0, 'by hand'));
    const batchId = await runBatch(tabId, [['set_cell', { sheet: 'Sheet1', cell: 'B1', value: 'agent' }]]);
    await h.agent.acceptBatch(tabId, batchId);
    expect(grid.undoHandEdit()).toBe(false);
    expect(grid.newestStep('undo')).toEqual({ author: batchId });
    await h.agent.undoBatch(tabId, batchId);
    expect(grid.newestStep('undo')).toEqual({ author: PERSON });
    expect(grid.undoHandEdit()).toBe(true);
    expect(grid.value('Sheet1', 'A1')).toBeUndefined();
  });
});

describe('a batch from an earlier session is walked from its records', () => {
  function resumed(tabId: string, mutations: ChangeBatch['mutations'], status: ChangeBatch['status'] = 'accepted'): string {
    const batch: ChangeBatch = { id: `old-${++callNo}`, prompt: 'earlier', justification: '', mutations, status, created_at: '2026-01-01T00:00:00Z' };
    tabOf(tabId).batches.push(batch);
    return batch.id;
  }

  it('takes back an inserted row and a write, and the redo replays both', async () => {
    const tabId = h.openTab();
    const grid = h.grids.get(tabId)!;
    table(grid);
    // The file as saved after the batch: the row is in, A2 written.
    grid.sheets[0].cells = new Map([...grid.sheets[0].cells].map(([k, v]) => {
      const [r, c] = k.split(',').map(Number);
      return [r >= 1 ? `${r + 1},${c}` : k, v];
    }));
    grid.put('Sheet1', 1, 0, 'Clips');
    const batchId = resumed(tabId, [
      { type: 'insert_rows', sheet: 'Sheet1', before: 1, count: 1 },
      { type: 'set_cell', address: { sheet: 'Sheet1', row: 1, col: 0 }, old_value: null, new_value: 'Clips', old_formula: null, new_formula: null },
    ]);
    await h.agent.undoBatch(tabId, batchId);
    expect([grid.value('Sheet1', 'A2'), grid.value('Sheet1', 'A3')]).toEqual(['Pens', 'Paper']);
    await h.agent.redoBatch(tabId, batchId);
    expect([grid.value('Sheet1', 'A2'), grid.value('Sheet1', 'A3')]).toEqual(['Clips', 'Pens']);
    await h.agent.undoBatch(tabId, batchId);
    expect(grid.value('Sheet1', 'A2')).toBe('Pens');
  });

  it('refuses to take back rows it deleted, whose content it did not keep', async () => {
    const tabId = h.openTab();
    const grid = h.grids.get(tabId)!;
    table(grid);
    const batchId = resumed(tabId, [{ type: 'delete_rows', sheet: 'Sheet1', start: 1, count: 1 }]);
    const before = stateOf(grid);
    await h.agent.undoBatch(tabId, batchId);
    expect(stateOf(grid)).toEqual(before);
    expect(batchOf(tabId, batchId).notice).toMatch(/deleted rows of Sheet1 in an earlier session/);
  });
});

describe('the undo and redo keys take the newest step', () => {
  const batch = (id: string, status: ChangeBatch['status']): ChangeBatch => ({ id, prompt: '', justification: '', mutations: [], status, created_at: '' });
  const batches = [batch('a', 'accepted'), batch('b', 'pending'), batch('c', 'rejected')];
  it.each<[string, { author: string } | null, boolean, 'undo' | 'redo', string | null]>([
    ['a newer pending batch is rejected before the accepted one under it', { author: 'b' }, false, 'undo', 'b'],
    ['the accepted batch whose step is newest', { author: 'a' }, false, 'undo', 'a'],
    ['a hand edit newest: no batch', { author: PERSON }, false, 'undo', null],
    ['redo of the batch taken back last', { author: 'c' }, false, 'redo', 'c'],
    ['nothing taken back since the last edit: no redo', null, false, 'redo', null],
    ['no history (a resumed session): the latest accepted', null, true, 'undo', 'a'],
    ['every step of this session taken back: the latest accepted, from before', null, false, 'undo', 'a'],
    ['no history: the latest rejected', null, true, 'redo', 'c'],
  ])('%s', (_name, newest, empty, kind, expected) => {
    expect(batchForKey(batches, newest, empty, kind)?.id ?? null).toBe(expected);
  });
});
