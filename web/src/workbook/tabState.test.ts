import { describe, expect, it } from 'vitest';
import type { ChangeBatch, TabState, WorkbookTab } from './records';
import { filenameFromPath, findTab, findTabByPath, initialTabState, newWorkbookTab, tabReducer } from './tabState';

function tab(id: string, path = `/w/${id}.xlsx`): WorkbookTab {
  return { ...newWorkbookTab(path), id };
}

function batch(id: string, status: ChangeBatch['status'] = 'streaming'): ChangeBatch {
  return { id, prompt: 'p', justification: '', mutations: [], status, created_at: '2024-01-01T00:00:00.000Z' };
}

function stateOf(ids: string[], active: string | null): TabState {
  return { tabs: ids.map((id) => tab(id)), activeTabId: active };
}

describe('newWorkbookTab', () => {
  it('starts idle, clean and empty with a fresh uuid', () => {
    const a = newWorkbookTab('/data/Budget 2024.xlsx');
    const b = newWorkbookTab('untitled-1234abcd');
    expect(a).toMatchObject({
      path: '/data/Budget 2024.xlsx',
      filename: 'Budget 2024.xlsx',
      name: '',
      dirty: false,
      lastSavedAt: null,
      batches: [],
      agentRunning: false,
      statusPhase: 'idle',
      statusMessage: '',
    });
    expect(a.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(a.id).not.toBe(b.id);
    expect(b.filename).toBe('untitled-1234abcd');
    expect('inputTokens' in a).toBe(false);
  });
});

describe('tabReducer: opening and closing', () => {
  it.each([
    ['active middle of three -> the tab to its right', ['a', 'b', 'c'], 'b', 'b', 'c'],
    ['active last -> the tab to its left', ['a', 'b', 'c'], 'c', 'c', 'b'],
    ['active first -> the new first', ['a', 'b'], 'a', 'a', 'b'],
    ['the only tab -> none', ['a'], 'a', 'a', null],
    ['an inactive tab -> active stays', ['a', 'b', 'c'], 'c', 'a', 'c'],
  ])('close %s', (_name, ids, active, closed, expected) => {
    const next = tabReducer(stateOf(ids, active), { type: 'close', tabId: closed });
    expect(next.activeTabId).toBe(expected);
    expect(next.tabs.map((t) => t.id)).toEqual(ids.filter((i) => i !== closed));
  });

  it('close of an unknown id changes nothing', () => {
    const s = stateOf(['a'], 'a');
    expect(tabReducer(s, { type: 'close', tabId: 'zz' })).toBe(s);
  });

  it('open appends and activates; activate does not check the id', () => {
    let s = tabReducer(initialTabState, { type: 'open', tab: tab('a') });
    s = tabReducer(s, { type: 'open', tab: tab('b') });
    expect(s.tabs.map((t) => t.id)).toEqual(['a', 'b']);
    expect(s.activeTabId).toBe('b');
    expect(tabReducer(s, { type: 'activate', tabId: 'nope' }).activeTabId).toBe('nope');
  });
});

describe('tabReducer: tab fields', () => {
  it('set_tokens adds to the totals, absent counting as 0', () => {
    const action = { type: 'set_tokens', tabId: 'a', input: 10, output: 20, cacheRead: 0, cacheCreation: 5 } as const;
    const once = tabReducer(stateOf(['a'], 'a'), action);
    expect(findTab(once, 'a')).toMatchObject({ inputTokens: 10, outputTokens: 20, cacheReadTokens: 0, cacheCreationTokens: 5 });
    const twice = tabReducer(once, action);
    expect(findTab(twice, 'a')).toMatchObject({ inputTokens: 20, outputTokens: 40, cacheReadTokens: 0, cacheCreationTokens: 10 });
  });

  it('rename sets the path and the filename after the last slash', () => {
    const s = stateOf(['a'], 'a');
    expect(findTab(tabReducer(s, { type: 'rename', tabId: 'a', path: '/x/y/Out.xlsx' }), 'a')).toMatchObject({
      path: '/x/y/Out.xlsx',
      filename: 'Out.xlsx',
    });
    expect(findTab(tabReducer(s, { type: 'rename', tabId: 'a', path: 'plain.xlsx' }), 'a')!.filename).toBe('plain.xlsx');
  });

  it('applies the simple field actions and leaves other tabs as the same objects', () => {
    let s = stateOf(['a', 'b'], 'a');
    const untouched = s.tabs[1];
    s = tabReducer(s, { type: 'mark_dirty', tabId: 'a', dirty: true });
    expect(findTab(s, 'a')!.dirty).toBe(true);
    s = tabReducer(s, { type: 'mark_saved', tabId: 'a', at: 1234 });
    expect(findTab(s, 'a')).toMatchObject({ dirty: false, lastSavedAt: 1234 });
    s = tabReducer(s, { type: 'set_name', tabId: 'a', name: 'Budget' });
    s = tabReducer(s, { type: 'set_status', tabId: 'a', phase: 'thinking', message: 'Thinking…' });
    s = tabReducer(s, { type: 'set_agent_running', tabId: 'a', running: true });
    expect(findTab(s, 'a')).toMatchObject({
      name: 'Budget',
      statusPhase: 'thinking',
      statusMessage: 'Thinking…',
      agentRunning: true,
    });
    expect(s.tabs[1]).toBe(untouched);
    const unknown = tabReducer(s, { type: 'set_name', tabId: 'zz', name: 'x' });
    expect(unknown.tabs).toEqual(s.tabs);
  });
});

describe('tabReducer: batches', () => {
  function withBatches(...batches: ChangeBatch[]): TabState {
    return tabReducer(stateOf(['a'], 'a'), { type: 'batches_replace', tabId: 'a', batches });
  }
  const statusOf = (s: TabState, id: string) => findTab(s, 'a')!.batches.find((b) => b.id === id)!.status;

  it.each([
    ['batch_finalize', 'streaming', 'pending'],
    ['batch_finalize', 'pending', 'pending'],
    ['batch_finalize', 'accepted', 'accepted'],
    ['batch_accept', 'pending', 'accepted'],
    ['batch_accept', 'rejected', 'accepted'],
    ['batch_reject', 'pending', 'rejected'],
    ['batch_reject', 'accepted', 'rejected'],
  ] as const)('%s on a %s batch gives %s', (type, from, to) => {
    const s = tabReducer(withBatches(batch('x', from), batch('y', 'streaming')), { type, tabId: 'a', batchId: 'x' });
    expect(statusOf(s, 'x')).toBe(to);
    expect(statusOf(s, 'y')).toBe('streaming');
  });

  it('adds batches, mutations, justification, agent text and fetched urls', () => {
    let s = tabReducer(stateOf(['a'], 'a'), { type: 'batch_add', tabId: 'a', batch: batch('x') });
    s = tabReducer(s, {
      type: 'batch_append_mutations',
      tabId: 'a',
      batchId: 'x',
      mutations: [{ type: 'delete_sheet', name: 'Old' }],
    });
    s = tabReducer(s, { type: 'batch_add_fetched_urls', tabId: 'a', batchId: 'x', urls: ['https://a.example/'] });
    s = tabReducer(s, { type: 'batch_add_fetched_urls', tabId: 'a', batchId: 'x', urls: ['https://a.example/'] });
    s = tabReducer(s, { type: 'batch_set_agent_text', tabId: 'a', batchId: 'x', agentText: 'Done.' });
    s = tabReducer(s, { type: 'batch_set_justification', tabId: 'a', batchId: 'x', justification: 'Because.' });
    const b = findTab(s, 'a')!.batches[0];
    expect(b.mutations).toEqual([{ type: 'delete_sheet', name: 'Old' }]);
    expect(b.fetched_urls).toEqual(['https://a.example/', 'https://a.example/']);
    expect(b.justification).toBe('Because.');
    // Optional keys follow in the order in which they were first set.
    expect(Object.keys(b)).toEqual([
      'id', 'prompt', 'justification', 'mutations', 'status', 'created_at', 'fetched_urls', 'agent_text',
    ]);
  });

  it('per-batch actions on an unknown batch change nothing', () => {
    const s = withBatches(batch('x'));
    const next = tabReducer(s, { type: 'batch_accept', tabId: 'a', batchId: 'nope' });
    expect(findTab(next, 'a')!.batches).toEqual(findTab(s, 'a')!.batches);
  });
});

describe('lookups', () => {
  it('findTab and findTabByPath', () => {
    const s = stateOf(['a', 'b'], 'a');
    expect(findTab(s, null)).toBeNull();
    expect(findTab(s, 'q')).toBeNull();
    expect(findTab(s, 'b')!.id).toBe('b');
    expect(findTabByPath(s, '/w/b.xlsx')!.id).toBe('b');
    expect(findTabByPath(s, '/W/b.xlsx')).toBeNull();
  });

  it.each([
    ['/a/b/c.xlsx', 'c.xlsx'],
    ['c.xlsx', 'c.xlsx'],
    ['/a/', ''],
  ])('filenameFromPath(%s)', (path, name) => {
    expect(filenameFromPath(path)).toBe(name);
  });
});
