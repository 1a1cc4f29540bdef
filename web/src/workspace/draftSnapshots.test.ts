import { describe, expect, it, vi } from 'vitest';
import type { WorkbookSnapshot } from '../grid/snapshot';
import { newWorkbookTab } from '../workbook/tabState';
import { draftSnapshotter, removeUnreadSnapshots } from './draftSnapshots';

describe('draft snapshots', () => {
  it('writes a tab again only after its workbook changed, and retries a failed write', async () => {
    let changes = 1;
    const handle = { changeCount: () => changes, getWorkbookSnapshot: vi.fn(() => ({ id: `v${changes}`, sheets: {} }) as WorkbookSnapshot) };
    const written: string[] = [];
    const taken: string[] = [];
    let failNext = false;
    let clock = 100;
    const { snapshot } = draftSnapshotter({
      remove: async () => {},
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

  it("removes a saved workbook's snapshot in turn with its writes, never an untitled tab's draft", async () => {
    let changes = 1;
    const handle = { changeCount: () => changes, getWorkbookSnapshot: () => ({ id: `v${changes}`, sheets: {} }) as WorkbookSnapshot };
    // The disk as the page's writes and removals leave it; a write takes a while.
    const disk = new Map<string, string>();
    const writes: (() => void)[] = [];
    // Lets the first write asked for land, once it is asked for.
    const releaseWrite = async () => {
      while (writes.length === 0) await new Promise((resolve) => setTimeout(resolve, 0));
      writes.shift()!();
    };
    const snapshotter = draftSnapshotter({
      handleOf: () => handle,
      write: (path, s) =>
        new Promise((resolve) => {
          writes.push(() => {
            disk.set(path, s.id ?? '');
            resolve();
          });
        }),
      remove: async (tabId) => {
        disk.delete(`recovery-${tabId}`);
      },
    });
    const book = { ...newWorkbookTab('/books/a.xlsx'), id: 't1' };

    // Saved while a snapshot is being written: the removal waits for the write, then takes it.
    const writing = snapshotter.snapshot(book);
    const removed = snapshotter.discard(book);
    await releaseWrite();
    await Promise.all([writing, removed]);
    expect([...disk.keys()]).toEqual([]);

    // Edited again after the save: written again although the change count is one it wrote before.
    const again = snapshotter.snapshot(book);
    await releaseWrite();
    await again;
    expect(disk.get('recovery-t1')).toBe('v1');

    // A snapshot asked for after the removal is written after it, and stays.
    changes = 2;
    const gone = snapshotter.discard(book);
    const later = snapshotter.snapshot(book);
    await gone;
    await releaseWrite();
    await later;
    expect(disk.get('recovery-t1')).toBe('v2');

    const draft = { ...newWorkbookTab('untitled-abcdefgh'), id: 't2' };
    disk.set('untitled-abcdefgh', 'draft');
    await snapshotter.discard(draft);
    expect(disk.get('untitled-abcdefgh')).toBe('draft');
  });

  it('at a start removes the snapshots no restore will read, and a failure only warns', async () => {
    const removed: string[] = [];
    await removeUnreadSnapshots(['kept', 'open'], {
      list: async () => ['old-1', 'kept', 'old-2', 'open'],
      remove: async (id) => {
        removed.push(id);
      },
    });
    expect(removed).toEqual(['old-1', 'old-2']);

    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await removeUnreadSnapshots([], { list: async () => Promise.reject('no folder'), remove: async () => {} });
    expect(warn).toHaveBeenCalledWith('[snapshot] removing old recovery snapshots failed:', 'no folder');
    warn.mockRestore();
  });
});
