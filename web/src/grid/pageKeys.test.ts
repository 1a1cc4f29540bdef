import { describe, expect, it } from 'vitest';
import { pageDirection, pageMove } from './pageKeys';

describe('pageMove', () => {
  const visible = { startRow: 10, endRow: 40 };
  it.each<[string, number, 1 | -1, number, number, { row: number; viewStartRow: number }]>([
    ['down by the rows that show, less one', 12, 1, 1000, 0, { row: 42, viewStartRow: 40 }],
    ['up by the same; the view stops at the top', 42, -1, 1000, 0, { row: 12, viewStartRow: 0 }],
    ['up stops at the first row', 5, -1, 1000, 0, { row: 0, viewStartRow: 0 }],
    ['down stops at the last row', 990, 1, 1000, 0, { row: 999, viewStartRow: 40 }],
    ['the view stays below a frozen pane', 15, -1, 1000, 3, { row: 0, viewStartRow: 3 }],
  ])('%s', (_name, active, direction, rows, firstRow, expected) => {
    expect(pageMove(active, visible, direction, rows, firstRow)).toEqual(expected);
  });

  it('moves at least one row when a single row shows', () => {
    expect(pageMove(4, { startRow: 4, endRow: 4 }, 1, 100)).toEqual({ row: 5, viewStartRow: 5 });
  });
});

describe('pageDirection', () => {
  const key = (key: string, mods: Partial<Record<'metaKey' | 'ctrlKey' | 'altKey' | 'shiftKey', boolean>> = {}) => ({
    key,
    metaKey: false,
    ctrlKey: false,
    altKey: false,
    shiftKey: false,
    ...mods,
  });
  it.each<[string, ReturnType<typeof key>, number]>([
    ['PageDown', key('PageDown'), 1],
    ['PageUp', key('PageUp'), -1],
    ['other keys', key('ArrowDown'), 0],
    ['with a modifier (sheet switching and selection keys stay the grid’s)', key('PageDown', { ctrlKey: true }), 0],
    ['with Shift', key('PageUp', { shiftKey: true }), 0],
  ])('%s', (_name, event, expected) => {
    expect(pageDirection(event)).toBe(expected);
  });
});
