import { describe, expect, it } from 'vitest';
import { cellsOfBlock, contentOfWrite, gridCellFor, PendingCellWrites } from './cellMatrix';

describe('gridCellFor', () => {
  it.each([
    ['a text that looks like a number stays text', '007', { v: '007', t: 1 }],
    ['exponent text stays text', '1e3', { v: '1e3', t: 1 }],
    ['percent text stays text', '50%', { v: '50%', t: 1 }],
    ['a number', 1000, { v: 1000, t: 2 }],
    ['true as the kit keeps it', true, { v: 1, t: 3 }],
    ['false as the kit keeps it', false, { v: 0, t: 3 }],
  ])('%s', (_name, value, expected) => {
    // Every value write also removes a formula the cell had.
    expect(gridCellFor(value)).toEqual({ ...expected, f: null, si: null, p: null });
  });

  it('writes a formula without a value, and null as an emptied cell whose style stays', () => {
    expect(gridCellFor('=B1*2')).toEqual({ f: '=B1*2', si: null, v: null, p: null });
    const emptied = gridCellFor(null);
    expect(emptied).toEqual({ v: null, t: null, f: null, si: null, p: null });
    expect('s' in emptied).toBe(false);
  });
});

describe('cellsOfBlock', () => {
  it('places a ragged block from its top-left cell and skips holes', () => {
    // eslint-disable-next-line no-sparse-arrays
    const cells = cellsOfBlock(2, 3, [[1, , 'x'], [null]] as never);
    expect(Object.keys(cells)).toEqual(['2', '3']);
    expect(Object.keys(cells[2])).toEqual(['3', '5']);
    expect(cells[3][3]).toEqual(gridCellFor(null));
  });
});

describe('held writes', () => {
  it('keeps the last write of a cell per sheet and answers reads from it until taken', () => {
    const held = new PendingCellWrites();
    held.add('u', 's1', 0, 0, gridCellFor('first'));
    held.add('u', 's1', 0, 0, gridCellFor(true));
    held.add('u', 's2', 0, 0, gridCellFor('=A1'));
    expect(contentOfWrite(held.get('u', 's1', 0, 0)!)).toEqual({ value: true, formula: null });
    expect(contentOfWrite(held.get('u', 's2', 0, 0)!)).toEqual({ value: null, formula: '=A1' });
    expect(contentOfWrite(gridCellFor(null))).toBeNull();
    const taken = held.take();
    expect(taken.map((t) => t.subUnitId)).toEqual(['s1', 's2']);
    expect(held.empty).toBe(true);
    expect(held.get('u', 's1', 0, 0)).toBeUndefined();
  });
});
