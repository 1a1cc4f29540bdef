import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AgentEvent } from '../commands/agentEventBus';
import { createHarness, type Harness } from './testing/agentHarness';
import { STOPPED_ANSWER } from './toolExecutor';
import type { CellFormat } from '../workbook/records';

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

const tabOf = (tabId: string) => h.state().tabs.find((t) => t.id === tabId)!;
const batchOf = (tabId: string, i = -1) => tabOf(tabId).batches.at(i)!;
const streamedOf = (tabId: string) => h.agent.streamedText.get(tabId);
// eslint-disable-next-line @typescript-eslint/no-explicit-any
const storedMessages = (): [string, any][] =>
  h.bridge.callsOf('spreadsheet_session_append_message').map((m) => [m.role as string, JSON.parse(m.payload as string)]);

let callNo = 0;
function call(tabId: string, batchId: string, name: string, input: object): AgentEvent {
  return { kind: 'tool_call', tab_id: tabId, batch_id: batchId, tool_use_id: `tu${++callNo}`, name, input: input as Record<string, unknown> };
}
function done(tabId: string, batchId: string, tokens = [0, 0, 0, 0]): AgentEvent {
  const [input_tokens, output_tokens, cache_read_tokens, cache_creation_tokens] = tokens;
  return { kind: 'done', tab_id: tabId, batch_id: batchId, stop_reason: 'end_turn', input_tokens, output_tokens, cache_read_tokens, cache_creation_tokens };
}

/** Sends a prompt in the active tab and returns the new batch's id. */
async function submit(tabId: string, prompt: string): Promise<string> {
  h.drafts.set(tabId, prompt);
  await h.agent.submitPrompt();
  return batchOf(tabId).id;
}

/** One batch that runs the calls and ends. */
async function runBatch(tabId: string, calls: [string, object][], prompt = 'do it'): Promise<string> {
  const batchId = await submit(tabId, prompt);
  h.agent.handleAgentEvent({ kind: 'started', tab_id: tabId, batch_id: batchId });
  for (const [name, input] of calls) h.agent.handleAgentEvent(call(tabId, batchId, name, input));
  h.agent.handleAgentEvent(done(tabId, batchId));
  await h.settle();
  return batchId;
}

describe('a batch from prompt to review', () => {
  it('sends the context, applies the calls, answers them and stores the batch in order', async () => {
    const tabId = h.openTab();
    const grid = h.grids.get(tabId)!;
    grid.put('Sheet1', 0, 0, 'old');
    const batchId = await submit(tabId, '  Build a model  ');
    expect(tabOf(tabId)).toMatchObject({ name: 'Build a model', agentRunning: true, statusMessage: 'Connecting to Claude…' });
    expect(h.drafts.get(tabId)).toBe('');
    const [turn] = h.bridge.callsOf('spreadsheet_agent_turn');
    expect(turn).toMatchObject({
      tabId,
      batchId,
      prompt: 'Build a model',
      workbookContext: { path: '/w/book.xlsx', sheets: [{ name: 'Sheet1', cells_preview: 'A1 = "old"' }] },
      priorBatchesContext: '',
    });

    h.agent.handleAgentEvent({ kind: 'started', tab_id: tabId, batch_id: batchId });
    expect(tabOf(tabId).statusMessage).toBe('Claude is thinking…');
    h.agent.handleAgentEvent({ kind: 'text_delta', tab_id: tabId, batch_id: batchId, delta: 'Sure, ' });
    h.agent.handleAgentEvent({ kind: 'text_delta', tab_id: tabId, batch_id: batchId, delta: 'building.  ' });
    h.agent.handleAgentEvent(call(tabId, batchId, 'set_range', { sheet: 'Sheet1', top_left: 'A1', values: [['Year', 2022], ['Rev', '=B1*2']] }));
    h.agent.handleAgentEvent(call(tabId, batchId, 'set_format', { sheet: 'Sheet1', range: 'A1:B1', format: { bold: true } }));
    h.agent.handleAgentEvent(call(tabId, batchId, 'fetch_web', { urls: ['https://a.example/x', 'https://b.example'] }));
    h.agent.handleAgentEvent(call(tabId, batchId, 'done', { justification: 'Built the model.' }));
    // The end arrives before the queued calls have run.
    h.agent.handleAgentEvent(done(tabId, batchId, [100, 20, 5, 1]));
    expect(streamedOf(tabId)).toBe('Sure, building.  ');
    await h.settle();

    expect(grid.writes).toEqual(['write Sheet1 4 cells', 'setRangeFormat Sheet1 0,0:0,1']);
    expect(h.results().map((r) => r.content)).toEqual([
      {
        cells: [
          { cell: 'A1', value: 'Year', formula: null },
          { cell: 'B1', value: 2022, formula: null },
          { cell: 'A2', value: 'Rev', formula: null },
          { cell: 'B2', value: 4044, formula: '=B1*2' },
        ],
      },
      { cells: [{ cell: 'A1', value: 'Year', formula: null }, { cell: 'B1', value: 2022, formula: null }] },
    ]);
    const batch = batchOf(tabId);
    expect(batch).toMatchObject({
      status: 'pending',
      justification: 'Built the model.',
      agent_text: 'Sure, building.',
      fetched_urls: ['https://a.example/x', 'https://b.example'],
    });
    expect(batch.mutations[0]).toMatchObject({ type: 'set_cell', old_value: 'old', new_value: 'Year' });
    expect(batch.mutations).toHaveLength(5);
    expect(tabOf(tabId)).toMatchObject({
      agentRunning: false,
      statusPhase: 'done',
      statusMessage: 'Done · 5 edits pending review',
      dirty: true,
      inputTokens: 100,
      cacheCreationTokens: 1,
      name: 'Generated title',
    });

    const messages = h.bridge.callsOf('spreadsheet_session_append_message').map((m) => [m.role, JSON.parse(m.payload as string)]);
    expect(messages.map(([role]) => role)).toEqual(['user', 'agent_text', 'agent_batch']);
    expect(messages[2][1].batch).toMatchObject({ status: 'pending', agent_text: 'Sure, building.' });
    expect(messages[2][1].batch.mutations).toHaveLength(5);
    expect(h.bridge.callsOf('spreadsheet_session_add_tokens')).toEqual([
      { sessionId: tabId, input: 100, output: 20, cacheRead: 5, cacheCreation: 1 },
    ]);
    expect(h.bridge.callsOf('generate_session_title')).toEqual([{ prompt: 'Build a model', justification: 'Built the model.' }]);
    expect(h.bridge.callsOf('spreadsheet_session_upsert').at(-1)).toEqual({ id: tabId, name: 'Generated title', workbookPath: '/w/book.xlsx' });
  });

  it("keeps a streaming batch's edits and status out of the tab state until it ends, then commits them once", async () => {
    const tabId = h.openTab('/w/book.xlsx', ['Sheet1', 'Data']);
    const batchId = await submit(tabId, 'fill');
    h.agent.handleAgentEvent({ kind: 'started', tab_id: tabId, batch_id: batchId });
    const before = h.state();
    h.agent.handleAgentEvent(call(tabId, batchId, 'set_range', { sheet: 'Data', top_left: 'A1', values: [[1, 2]] }));
    h.agent.handleAgentEvent(call(tabId, batchId, 'set_cell', { sheet: 'Sheet1', cell: 'C3', value: 'x' }));
    h.agent.handleAgentEvent(call(tabId, batchId, 'set_cell', { sheet: 'Data', cell: 'B9', value: 'y' }));
    await h.settle();
    // The calls ran and were answered, and no tab state changed meanwhile.
    expect(h.results()).toHaveLength(3);
    expect(h.state()).toBe(before);
    const streaming = h.agent.streamingBatches.get(tabId)!;
    expect(streaming).toMatchObject({ batchId, sheets: ['Data', 'Sheet1'], status: { phase: 'writing', message: 'Writing… (4 cells)' } });
    expect(streaming.mutations.map((m) => m.type)).toEqual(['set_cell', 'set_cell', 'set_cell', 'set_cell']);

    h.agent.handleAgentEvent(done(tabId, batchId));
    await h.settle();
    expect(h.agent.streamingBatches.get(tabId)).toBeNull();
    expect(batchOf(tabId).mutations).toEqual(streaming.mutations);
    expect(tabOf(tabId).statusMessage).toBe('Done · 4 edits pending review');
  });

  it('refuses without a tab and ignores a blank prompt', async () => {
    await h.agent.submitPrompt();
    expect(h.toasts).toEqual([{ title: 'Open a workbook first', status: 'info', duration: 2500 }]);
    const tabId = h.openTab();
    h.drafts.set(tabId, ' \n ');
    await h.agent.submitPrompt();
    expect(tabOf(tabId).batches).toEqual([]);
    expect(h.bridge.callsOf('spreadsheet_agent_turn')).toEqual([]);
  });

  it('a turn that does not start leaves the batch pending with the error shown', async () => {
    h.bridge.fail('spreadsheet_agent_turn', 'No LLM credential configured.');
    const tabId = h.openTab();
    await submit(tabId, 'hello');
    expect(batchOf(tabId).status).toBe('pending');
    expect(tabOf(tabId)).toMatchObject({ agentRunning: false, statusPhase: 'error', statusMessage: 'Agent error: No LLM credential configured.' });
    expect(h.toasts.at(-1)).toEqual({ title: 'Agent error', description: 'No LLM credential configured.', status: 'error', duration: 5000 });
    // The request stays in the session: its prompt, then its batch with the error.
    await h.settle();
    const stored = storedMessages();
    expect(stored.map(([role]) => role)).toEqual(['user', 'agent_batch']);
    expect(stored[0][1]).toEqual({ prompt: 'hello', batch_id: batchOf(tabId).id });
    expect(stored[1][1].batch).toMatchObject({ prompt: 'hello', status: 'pending', error: 'Agent error: No LLM credential configured.', mutations: [] });
  });

  it('an error event shows 200 characters in the status and all in the toast, after the queued calls', async () => {
    h.autoApply.on = true;
    const tabId = h.openTab();
    const batchId = await submit(tabId, 'x');
    h.agent.handleAgentEvent({ kind: 'text_delta', tab_id: tabId, batch_id: batchId, delta: 'Writing A1. ' });
    h.agent.handleAgentEvent(call(tabId, batchId, 'set_cell', { sheet: 'Sheet1', cell: 'A1', value: 1 }));
    const message = 'e'.repeat(500);
    h.agent.handleAgentEvent({ kind: 'error', tab_id: tabId, batch_id: batchId, message });
    await h.settle();
    expect(batchOf(tabId).mutations).toHaveLength(1);
    expect(tabOf(tabId).statusMessage).toBe('e'.repeat(200));
    expect(h.toasts.at(-1)).toEqual({ title: 'Agent error', description: message, status: 'error', duration: 6000 });
    // The edit made before the failure is in the grid, not in the file, and stays for review (never auto-accepted).
    expect(tabOf(tabId).dirty).toBe(true);
    expect(batchOf(tabId).status).toBe('pending');
    const stored = storedMessages();
    expect(stored.map(([role]) => role)).toEqual(['user', 'agent_text', 'agent_batch']);
    expect(stored[2][1].batch).toMatchObject({ id: batchId, status: 'pending', agent_text: 'Writing A1.', error: message });
    expect(stored[2][1].batch.mutations).toHaveLength(1);
    expect(h.bridge.callsOf('append_change_batch')).toEqual([]);
  });

  it('a reply without edits reads "Replied"; one that only sized a column counts its edit and is not auto-accepted', async () => {
    h.autoApply.on = true;
    const tabId = h.openTab();
    await runBatch(tabId, []);
    expect(tabOf(tabId)).toMatchObject({ statusMessage: 'Replied', dirty: false });
    await runBatch(tabId, [['set_column_width', { sheet: 'Sheet1', columns: 'A', width: 90 }]]);
    // The width is in the grid and would be saved: the tab is unsaved like after any edit.
    expect(tabOf(tabId)).toMatchObject({ statusMessage: 'Done · 1 edit pending review', dirty: true });
    expect(batchOf(tabId).status).toBe('pending');
  });

  it('auto-apply accepts a batch in a background tab without touching the active tab', async () => {
    h.autoApply.on = true;
    const background = h.openTab('/w/a.xlsx');
    const active = h.openTab('/w/b.xlsx');
    h.state().activeTabId = background;
    const bgBatch = await submit(background, 'fill');
    h.state().activeTabId = active;
    const activeBatch = await submit(active, 'talk');
    h.agent.handleAgentEvent({ kind: 'text_delta', tab_id: active, batch_id: activeBatch, delta: 'streaming…' });
    h.agent.handleAgentEvent(call(background, bgBatch, 'set_cell', { sheet: 'Sheet1', cell: 'C3', value: 9 }));
    h.agent.handleAgentEvent(done(background, bgBatch));
    await h.settle();
    expect(batchOf(background).status).toBe('accepted');
    expect(streamedOf(active)).toBe('streaming…');
    expect(h.bridge.callsOf('append_change_batch')).toHaveLength(1);
  });

  it('accepting an older batch keeps the text a running batch streams', async () => {
    const tabId = h.openTab();
    const first = await runBatch(tabId, [['set_cell', { sheet: 'Sheet1', cell: 'A1', value: 1 }]]);
    const second = await submit(tabId, 'more');
    h.agent.handleAgentEvent({ kind: 'text_delta', tab_id: tabId, batch_id: second, delta: 'live' });
    await h.agent.acceptBatch(tabId, first);
    expect(streamedOf(tabId)).toBe('live');
    expect(batchOf(tabId, 0).status).toBe('accepted');
  });

  it('a burst of calls answers in call order, and a read in between sees the edits recalculated', async () => {
    const tabId = h.openTab();
    const batchId = await submit(tabId, 'x');
    const calls = [
      call(tabId, batchId, 'set_cell', { sheet: 'Sheet1', cell: 'A1', value: 1 }),
      call(tabId, batchId, 'set_cell', { sheet: 'Sheet1', cell: 'A2', formula: 'A1*2' }),
      call(tabId, batchId, 'read_range', { sheet: 'Sheet1', range: 'A1:A2' }),
      call(tabId, batchId, 'set_cell', { sheet: 'Sheet1', cell: 'A1', value: 3 }),
      call(tabId, batchId, 'set_cell', { sheet: 'Nope', cell: 'A1', value: 4 }),
    ];
    for (const c of calls) h.agent.handleAgentEvent(c);
    h.agent.handleAgentEvent(done(tabId, batchId));
    await h.settle();
    const ids = calls.map((c) => (c as { tool_use_id: string }).tool_use_id);
    expect(h.results()).toEqual([
      { toolUseId: ids[0], content: { cells: [{ cell: 'A1', value: 1, formula: null }] } },
      { toolUseId: ids[1], content: { cells: [{ cell: 'A2', value: 2, formula: '=A1*2' }] } },
      {
        toolUseId: ids[2],
        content: { sheet: 'Sheet1', range: 'A1:A2', cells: [{ cell: 'A1', value: 1, formula: null }, { cell: 'A2', value: 2, formula: '=A1*2' }], truncated: false },
      },
      { toolUseId: ids[3], content: { cells: [{ cell: 'A1', value: 3, formula: null }] } },
      { toolUseId: ids[4], content: { error: 'sheet not found: Nope' } },
    ]);
    expect(tabOf(tabId).statusMessage).toBe('Done · 3 edits pending review');
  });

  it('after Stop no streamed text or edit of the batch lands, and what landed before stays for review', async () => {
    const tabId = h.openTab();
    const grid = h.grids.get(tabId)!;
    const batchId = await submit(tabId, 'x');
    h.agent.handleAgentEvent({ kind: 'text_delta', tab_id: tabId, batch_id: batchId, delta: 'Filling ' });
    h.agent.handleAgentEvent(call(tabId, batchId, 'set_cell', { sheet: 'Sheet1', cell: 'A1', value: 1 }));
    await h.settle();
    await h.agent.stopAgent();
    expect(h.bridge.callsOf('spreadsheet_agent_stop')).toEqual([{ batchId }]);
    // Events already on their way when Stop was pressed.
    h.agent.handleAgentEvent({ kind: 'text_delta', tab_id: tabId, batch_id: batchId, delta: 'more' });
    h.agent.handleAgentEvent(call(tabId, batchId, 'set_cell', { sheet: 'Sheet1', cell: 'A2', value: 2 }));
    h.agent.handleAgentEvent({ ...done(tabId, batchId), stop_reason: 'stopped' } as AgentEvent);
    await h.settle();
    expect(grid.value('Sheet1', 'A2')).toBeUndefined();
    expect(streamedOf(tabId)).toBe('Filling ');
    expect(batchOf(tabId)).toMatchObject({ status: 'pending', agent_text: 'Filling' });
    expect(batchOf(tabId).mutations).toHaveLength(1);
    expect(tabOf(tabId)).toMatchObject({ statusMessage: 'Stopped · 1 edit pending review', dirty: true });
    expect(batchOf(tabId).stopped).toBe(true);
    expect(h.results().at(-1)!.content).toEqual({ error: STOPPED_ANSWER });
    expect(storedMessages().at(-1)![1].batch).toMatchObject({ id: batchId, status: 'pending', stopped: true });
    expect(storedMessages().at(-1)![1].batch.mutations).toHaveLength(1);
  });

  it('a batch that ends on its own is not marked stopped', async () => {
    const tabId = h.openTab();
    await runBatch(tabId, [['set_cell', { sheet: 'Sheet1', cell: 'A1', value: 1 }]]);
    expect(batchOf(tabId).stopped).toBeUndefined();
    expect('stopped' in storedMessages().at(-1)![1].batch).toBe(false);
  });

  it('tool calls refused natively are told in the batch, kept with its record, and say so when they end it', async () => {
    const tabId = h.openTab();
    const batchId = await submit(tabId, 'fill it');
    const refused = (name: string, reason: string): AgentEvent => ({ kind: 'tool_refused', tab_id: tabId, batch_id: batchId, tool_use_id: `r${++callNo}`, name, reason });
    h.agent.handleAgentEvent({ kind: 'started', tab_id: tabId, batch_id: batchId });
    h.agent.handleAgentEvent(refused('set_cell', 'set_cell: a text of 10485760 characters; at most 32767 per text'));
    h.agent.handleAgentEvent(refused('set_range', 'set_range: the tool input is not valid JSON (NaN)'));
    // The model's next turn ends the batch without a word or an edit.
    h.agent.handleAgentEvent(done(tabId, batchId));
    await h.settle();
    const expected = [
      { tool: 'set_cell', reason: 'set_cell: a text of 10485760 characters; at most 32767 per text' },
      { tool: 'set_range', reason: 'set_range: the tool input is not valid JSON (NaN)' },
    ];
    expect(h.grids.get(tabId)!.writes).toEqual([]);
    expect(batchOf(tabId).refused_calls).toEqual(expected);
    expect(storedMessages().at(-1)![1].batch.refused_calls).toEqual(expected);
  });

  it('a refusal that arrives after Stop is not shown', async () => {
    const tabId = h.openTab();
    const batchId = await submit(tabId, 'x');
    await h.agent.stopAgent(tabId);
    h.agent.handleAgentEvent({ kind: 'tool_refused', tab_id: tabId, batch_id: batchId, tool_use_id: 'late', name: 'set_cell', reason: 'too long' });
    expect(batchOf(tabId).refused_calls).toBeUndefined();
  });

  it('a model error shows in the batch in words, without the service\'s JSON', async () => {
    const tabId = h.openTab();
    const batchId = await submit(tabId, 'x');
    const message = 'Claude API error 529 <unknown status code>: {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}}';
    h.agent.handleAgentEvent({ kind: 'error', tab_id: tabId, batch_id: batchId, message });
    await h.settle();
    expect(batchOf(tabId).error).toBe('Claude API error 529 (Overloaded): Overloaded');
    expect(tabOf(tabId).statusMessage).toBe('Claude API error 529 (Overloaded): Overloaded');
  });
});

describe('accept, reject, undo and redo', () => {
  it('A1 written twice over 0: reject and undo restore 0, redo gives 2', async () => {
    const tabId = h.openTab();
    const grid = h.grids.get(tabId)!;
    grid.put('Sheet1', 0, 0, 0);
    const batchId = await runBatch(tabId, [
      ['set_cell', { sheet: 'Sheet1', cell: 'A1', value: 1 }],
      ['set_cell', { sheet: 'Sheet1', cell: 'A1', value: 2 }],
    ]);
    await h.agent.rejectBatch(tabId, batchId);
    expect(grid.value('Sheet1', 'A1')).toBe(0);
    await h.agent.redoBatch(tabId, batchId);
    expect(grid.value('Sheet1', 'A1')).toBe(2);
    expect(batchOf(tabId).status).toBe('accepted');
    await h.agent.undoBatch(tabId, batchId);
    expect(grid.value('Sheet1', 'A1')).toBe(0);
    expect(tabOf(tabId).dirty).toBe(true);
    expect(h.toasts.map((t) => [t.title, t.description])).toEqual([
      ['Redone', 'Re-applied 2 edits.'],
      ['Undone', 'Reverted 2 edits.'],
    ]);
    const statuses = h.bridge.callsOf('append_change_batch').map((c) => JSON.parse(c.batchJson as string).status);
    expect(statuses).toEqual(['rejected', 'accepted', 'rejected']);
  });

  it('undo and redo do nothing in the wrong state', async () => {
    const tabId = h.openTab();
    const grid = h.grids.get(tabId)!;
    const batchId = await runBatch(tabId, [['set_cell', { sheet: 'Sheet1', cell: 'A1', value: 1 }]]);
    await h.agent.undoBatch(tabId, batchId);
    await h.agent.redoBatch(tabId, batchId);
    expect(batchOf(tabId).status).toBe('pending');
    expect(grid.value('Sheet1', 'A1')).toBe(1);
  });

  it('merge then unmerge of one range: undo leaves it unmerged', async () => {
    const tabId = h.openTab();
    const grid = h.grids.get(tabId)!;
    const batchId = await runBatch(tabId, [
      ['merge_cells', { sheet: 'Sheet1', range: 'B2:C3' }],
      ['unmerge_cells', { sheet: 'Sheet1', range: 'B2:C3' }],
    ]);
    await h.agent.acceptBatch(tabId, batchId);
    await h.agent.undoBatch(tabId, batchId);
    expect(grid.sheets[0].merges).toEqual([]);
  });

  it('a cleared range comes back on reject and goes again on redo', async () => {
    const tabId = h.openTab();
    const grid = h.grids.get(tabId)!;
    grid.put('Sheet1', 0, 0, 'a');
    grid.put('Sheet1', 1, 0, 2);
    grid.put('Sheet1', 2, 0, 4, '=A2*2');
    const batchId = await runBatch(tabId, [['clear_range', { sheet: 'Sheet1', range: 'A1:A3' }]]);
    expect(grid.sheets[0].cells.size).toBe(0);
    expect(tabOf(tabId).statusMessage).toBe('Done · 1 edit pending review');
    await h.agent.rejectBatch(tabId, batchId);
    expect([grid.getCell('Sheet1', 0, 0), grid.getCell('Sheet1', 1, 0), grid.getCell('Sheet1', 2, 0)]).toEqual([
      { value: 'a', formula: null },
      { value: 2, formula: null },
      { value: 4, formula: '=A2*2' },
    ]);
    await h.agent.redoBatch(tabId, batchId);
    expect(grid.sheets[0].cells.size).toBe(0);
  });

  const header: CellFormat = { bold: true, font_color: '#FFFFFF', background_color: '#1F3864', horizontal_align: 'center' };
  it.each<[string, CellFormat, CellFormat]>([
    ['bold from default', {}, { bold: true }],
    ['bold from set', { bold: true }, { bold: false }],
    ['italic from default', {}, { italic: true }],
    ['underline from default, with strike set', { strike: true }, { underline: true }],
    ['strike from set', { strike: true }, { strike: false }],
    ['font colour from default', {}, { font_color: '#FFFFFF' }],
    ['font colour from set', { font_color: '#FF0000' }, { font_color: '#FFFFFF' }],
    ['background from default', {}, { background_color: '#1F3864' }],
    ['background from set', { background_color: '#DDEBF7' }, { background_color: '#1F3864' }],
    ['background removed, from set', { background_color: '#DDEBF7' }, { background_color: null }],
    ['font size from default', {}, { font_size: 14 }],
    ['font family from set', { font_family: 'Arial' }, { font_family: 'Courier New' }],
    ['alignment from default', {}, { horizontal_align: 'right', vertical_align: 'top' }],
    ['number format from default', {}, { number_format: '#,##0.00' }],
    ['number format from set', { number_format: '0%' }, { number_format: '#,##0.00' }],
    ['a header style over a light fill', { background_color: '#DDEBF7' }, header],
    ['a header style over a blank cell', {}, header],
  ])('reject, and undo after accept, restore the exact format: %s', async (_label, before, applied) => {
    for (const path of ['reject', 'undo'] as const) {
      const tabId = h.openTab();
      const grid = h.grids.get(tabId)!;
      grid.setCellFormat('Sheet1', 0, 0, { ...before, bold: before.bold ?? undefined });
      grid.setCellFormat('Sheet1', 0, 1, { italic: true });
      const original = [grid.getCellFormat('Sheet1', 0, 0), grid.getCellFormat('Sheet1', 0, 1)];
      const batchId = await runBatch(tabId, [['set_format', { sheet: 'Sheet1', range: 'A1:B1', format: applied }]]);
      expect(grid.getCellFormat('Sheet1', 0, 0)).not.toEqual(original[0]);
      if (path === 'reject') await h.agent.rejectBatch(tabId, batchId);
      else {
        await h.agent.acceptBatch(tabId, batchId);
        await h.agent.undoBatch(tabId, batchId);
      }
      expect([grid.getCellFormat('Sheet1', 0, 0), grid.getCellFormat('Sheet1', 0, 1)]).toEqual(original);
      await h.agent.redoBatch(tabId, batchId);
      expect(grid.getCellFormat('Sheet1', 0, 0)).toMatchObject(Object.fromEntries(Object.entries(applied).filter(([, v]) => v !== null && v !== false)));
    }
  });

  it('a merge gives back the values it hid, and an unmerge the areas it split', async () => {
    const tabId = h.openTab();
    const grid = h.grids.get(tabId)!;
    grid.put('Sheet1', 1, 1, 'top');
    grid.put('Sheet1', 2, 2, 7);
    grid.mergeCells('Sheet1', 5, 0, 6, 1);
    const batchId = await runBatch(tabId, [
      ['merge_cells', { sheet: 'Sheet1', range: 'B2:C3' }],
      ['unmerge_cells', { sheet: 'Sheet1', range: 'A5:D8' }],
    ]);
    expect(grid.value('Sheet1', 'C3')).toBeUndefined();
    expect(grid.getMerges('Sheet1')).toEqual([{ startRow: 1, startCol: 1, endRow: 2, endCol: 2 }]);
    await h.agent.rejectBatch(tabId, batchId);
    expect([grid.value('Sheet1', 'B2'), grid.value('Sheet1', 'C3')]).toEqual(['top', 7]);
    expect(grid.getMerges('Sheet1')).toEqual([{ startRow: 5, startCol: 0, endRow: 6, endCol: 1 }]);
  });

  it.each([['Reject', 'rejectBatch', 'pending'], ['Undo', 'undoBatch', 'accepted']] as const)(
    'a %s the grid cannot complete is told, and marks and records nothing',
    async (title, handler, status) => {
      const tabId = h.openTab();
      const grid = h.grids.get(tabId)!;
      const batchId = await runBatch(tabId, [
        ['set_cell', { sheet: 'Sheet1', cell: 'A1', value: 1 }],
        ['merge_cells', { sheet: 'Sheet1', range: 'B2:C3' }],
      ]);
      if (status === 'accepted') await h.agent.acceptBatch(tabId, batchId);
      const logged = h.bridge.callsOf('append_change_batch').length;
      grid.failOn.add('undoStep');
      await h.agent[handler](tabId, batchId);
      expect(batchOf(tabId).status).toBe(status);
      expect(h.bridge.callsOf('append_change_batch')).toHaveLength(logged);
      expect(h.toasts.at(-1)).toMatchObject({ title: `${title} failed`, status: 'error' });
      expect(h.toasts.some((t) => t.title === 'Undone')).toBe(false);
    },
  );

  it('the status line follows the latest batch through accept, reject, undo and redo', async () => {
    const tabId = h.openTab();
    const batchId = await runBatch(tabId, [['set_range', { sheet: 'Sheet1', top_left: 'A1', values: [[1, 2, 3]] }]]);
    expect(tabOf(tabId).statusMessage).toBe('Done · 3 edits pending review');
    await h.agent.acceptBatch(tabId, batchId);
    expect(tabOf(tabId).statusMessage).toBe('Accepted · 3 edits');
    await h.agent.undoBatch(tabId, batchId);
    expect(tabOf(tabId).statusMessage).toBe('Rejected · 3 edits');
    await h.agent.redoBatch(tabId, batchId);
    expect(tabOf(tabId).statusMessage).toBe('Accepted · 3 edits');
  });

  it('formats and sizes go back to what they were', async () => {
    const tabId = h.openTab();
    const grid = h.grids.get(tabId)!;
    grid.setCellFormat('Sheet1', 0, 0, { italic: true });
    const batchId = await runBatch(tabId, [
      ['set_format', { sheet: 'Sheet1', range: 'A1:B1', format: { italic: false, bold: true } }],
      ['set_row_height', { sheet: 'Sheet1', rows: '1', height: 40 }],
    ]);
    await h.agent.rejectBatch(tabId, batchId);
    expect(grid.getCellFormat('Sheet1', 0, 0)).toMatchObject({ italic: true });
    expect(grid.getRowHeight('Sheet1', 0)).toBe(24);
  });

  it('a restored batch skips edits of a sheet that no longer exists', async () => {
    const tabId = h.openTab('/w/book.xlsx', ['Main', 'Gone']);
    const grid = h.grids.get(tabId)!;
    grid.put('Main', 0, 0, 'keep');
    const batchId = await runBatch(tabId, [
      ['set_cell', { sheet: 'Gone', cell: 'A1', value: 'x' }],
      ['set_cell', { sheet: 'Main', cell: 'B1', value: 'y' }],
    ]);
    grid.sheets.splice(1, 1);
    await h.agent.rejectBatch(tabId, batchId);
    expect(grid.value('Main', 'A1')).toBe('keep');
    expect(grid.value('Main', 'B1')).toBeUndefined();
  });

  it('accepting after a save marks the tab unsaved when the save left out part of the batch', async () => {
    const tabId = h.openTab();
    const save = () => h.dispatch({ type: 'mark_saved', tabId, at: 1 });
    const values = await runBatch(tabId, [['set_cell', { sheet: 'Sheet1', cell: 'A1', value: 1 }]]);
    save();
    await h.agent.acceptBatch(tabId, values);
    // The save held the values already.
    expect(tabOf(tabId).dirty).toBe(false);
    const formatted = await runBatch(tabId, [['set_format', { sheet: 'Sheet1', range: 'A1:B1', format: { bold: true } }]]);
    save();
    await h.agent.acceptBatch(tabId, formatted);
    expect(tabOf(tabId).dirty).toBe(true);
  });

  it('a change-log failure is a toast on accept but silent on reject', async () => {
    const tabId = h.openTab();
    const a = await runBatch(tabId, [['set_cell', { sheet: 'Sheet1', cell: 'A1', value: 1 }]]);
    const b = await runBatch(tabId, [['set_cell', { sheet: 'Sheet1', cell: 'A2', value: 1 }]]);
    h.bridge.fail('append_change_batch', 'disk full');
    await h.agent.rejectBatch(tabId, b);
    expect(h.toasts).toEqual([]);
    await h.agent.acceptBatch(tabId, a);
    expect(h.toasts).toEqual([{ title: 'Change log write failed', description: 'disk full', status: 'warning' }]);
    // The session still gets the new status.
    const last = h.bridge.callsOf('spreadsheet_session_append_message').at(-1)!;
    expect(JSON.parse(last.payload as string).batch.status).toBe('accepted');
  });
});
