import { describe, expect, it } from 'vitest';
import { readCells, type CellRef } from './cellReads';
import { createFakeGrid } from './testing/fakeGrid';

const at = (sheet: string, row: number, col: number): CellRef => ({ sheet, row, col });

describe('readCells', () => {
  it.each<[string, CellRef[], string[]]>([
    ['a dense run is one rectangle', [at('A', 0, 0), at('A', 0, 1), at('A', 1, 0), at('A', 1, 1)], ['getCells A 0,0:1,1']],
    ['a sparse run is read cell by cell', [at('A', 0, 0), at('A', 9, 9)], []],
    ['each sheet run on its own', [at('A', 0, 0), at('A', 0, 1), at('B', 0, 0), at('B', 1, 0)], ['getCells A 0,0:0,1', 'getCells B 0,0:1,0']],
  ])('%s, with the same contents as single reads', (_label, cells, reads) => {
    const grid = createFakeGrid(['A', 'B'], 20, 20);
    grid.put('A', 0, 1, 'x');
    grid.put('A', 9, 9, 2, '=1+1');
    grid.put('B', 1, 0, true);
    expect(readCells(grid, cells, false)).toEqual(cells.map((c) => grid.getCell(c.sheet, c.row, c.col)));
    expect(grid.reads).toEqual(reads);
  });
});
