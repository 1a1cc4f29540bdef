import { describe, expect, it, vi } from 'vitest';
import type { WorkbookSnapshot } from '../grid/snapshot';
import { newWorkbookTab } from '../workbook/tabState';
import { draftSnapshotter } from './draftSnapshots';

describe('draft snapshots', () => {
  it('writes a tab again only after its workbook changed, and retries a failed write', async () => {
    let changes = 1;
    const handle = { changeCount: () => changes, getWorkbookSnapshot: vi.fn(() => ({ id: `v${changes}`, sheets: {} }) as WorkbookSnapshot) };
    const written: string[] = [];
    const taken: string[] = [];
    let failNext = false;
    let clock = 100;
    const snapshot = draftSnapshotter({
      now: () => clock++,
      onWritten: (id, at) => taken.push(`${id}@${at}`),
      handleOf: (id) => (id === 'gone' ? undefined : handle),
      write: async (path, s) => {
        if (failNext) {
          failNext = false;
          throw 'disk full';
        }
        written.push(`${path}:${s.id}`);
      },
    });
    const draft = { ...newWorkbookTab('untitled-abcdefgh'), id: 't1' };
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});

    await snapshot(draft);
    await snapshot(draft); // an autosave tick with nothing changed
    expect(written).toEqual(['untitled-abcdefgh:v1']);
    expect(handle.getWorkbookSnapshot).toHaveBeenCalledTimes(1);

    changes = 2;
    failNext = true;
    await snapshot(draft);
    expect(warn).toHaveBeenCalledWith('[snapshot] draft snapshot failed:', 'disk full');
    await snapshot(draft);
    await snapshot(draft);
    expect(written).toEqual(['untitled-abcdefgh:v1', 'untitled-abcdefgh:v2']);

    // A saved workbook's snapshot goes to the page's own folder, never beside
    // the file; a tab without a grid has nothing to write.
    await snapshot({ ...newWorkbookTab('/books/a.xlsx'), id: 't2' });
    await snapshot({ ...draft, id: 'gone' });
    expect(written).toEqual(['untitled-abcdefgh:v1', 'untitled-abcdefgh:v2', 'recovery-t2:v2']);
    // Only written snapshots are reported, with the time they were taken.
    expect(taken).toEqual(['t1@100', 't1@102', 't2@103']);
    warn.mockRestore();
  });
});
