import { describe, expect, it } from 'vitest';
import type { TabState, WorkbookTab } from '../workbook/records';
import { newWorkbookTab } from '../workbook/tabState';
import { openTabsRecord, parseOpenTabsRecord, snapshotPathOf } from './openTabsRecord';

function tab(id: string, path: string, change: Partial<WorkbookTab> = {}): WorkbookTab {
  return { ...newWorkbookTab(path), id, ...change };
}

describe('open tabs record', () => {
  it('keeps a snapshot of unsaved work only when it was taken after the last save', () => {
    const state: TabState = {
      activeTabId: 'b',
      tabs: [
        tab('a', '/books/clean.xlsx', { lastSavedAt: 50 }),
        tab('b', '/books/edited.xlsx', { dirty: true, lastSavedAt: 50 }),
        tab('c', '/books/saved-since.xlsx', { dirty: true, lastSavedAt: 500 }),
        tab('d', '/books/not-yet-snapshotted.xlsx', { dirty: true }),
        tab('e', 'untitled-eeeeeeee', { dirty: true, inputTokens: 7 }),
      ],
    };
    const taken: Record<string, number> = { a: 100, b: 100, c: 100, e: 100 };
    const record = openTabsRecord(state, (id) => taken[id]);
    expect(record.activeId).toBe('b');
    expect(record.tabs.map((t) => [t.id, t.fromSnapshot])).toEqual([
      ['a', false],
      ['b', true],
      ['c', false],
      ['d', false],
      ['e', true],
    ]);
    // What is written is read back as it was.
    expect(parseOpenTabsRecord(JSON.stringify(record))).toEqual({ ...record, restoring: false });
  });

  it.each([
    ['not JSON', '{', []],
    ['no list', '{"activeId":"x"}', []],
    ['entries without id or path, and a repeated id', '{"tabs":[{"id":"a"},{"path":"/p"},{"id":"b","path":"/b"},{"id":"b","path":"/c"}]}', ['b']],
    ['entries of the wrong kind', '{"tabs":[null,3,"x",{"id":1,"path":"/p"},{"id":"c","path":"/c","inputTokens":-4}]}', ['c']],
  ])('reads a damaged record as what it can use: %s', (_what, stored, ids) => {
    const record = parseOpenTabsRecord(stored);
    expect(record.tabs.map((t) => t.id)).toEqual(ids);
    expect(record.tabs.every((t) => t.inputTokens >= 0 && t.fromSnapshot === false)).toBe(true);
  });

  it('reads an active tab that is not in the list as none', () => {
    expect(parseOpenTabsRecord('{"tabs":[{"id":"a","path":"/a"}],"activeId":"z"}').activeId).toBeNull();
  });

  it('puts a saved workbook\'s snapshot in the page\'s own folder, an untitled one\'s beside its draft path', () => {
    expect(snapshotPathOf({ id: 'id-1', path: '/home/me/budget.xlsx' })).toBe('recovery-id-1');
    expect(snapshotPathOf({ id: 'id-1', path: 'untitled-abcdefgh' })).toBe('untitled-abcdefgh');
  });
});
