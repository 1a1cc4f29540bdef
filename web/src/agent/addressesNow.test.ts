import { describe, expect, it } from 'vitest';
import type { CellMutation } from '../workbook/records';
import { editsWithAddressesNow } from './addressesNow';
import { mutationTargetLabel } from './describers';

const format = (range: string): CellMutation => ({ type: 'set_format', sheet: 'S', range, cells: [], old_format: [], new_format: { bold: true } });
const cell = (row: number, col: number): CellMutation => ({
  type: 'set_cell',
  address: { sheet: 'S', row, col },
  old_value: null,
  new_value: 1,
  old_formula: null,
  new_formula: null,
});

describe('the card names an edit where its cells are after the batch', () => {
  it.each<[string, CellMutation[], string]>([
    ['a row inserted above moves a range down', [format('E8:G12'), { type: 'insert_rows', sheet: 'S', before: 0, count: 1 }], 'E9:G13'],
    ['a column deleted before it moves a cell left', [cell(1, 3), { type: 'delete_columns', sheet: 'S', start: 0, count: 2 }], 'B2'],
    ['an insert on another sheet changes nothing', [format('A1'), { type: 'insert_rows', sheet: 'T', before: 0, count: 4 }], 'A1'],
    ['an insert made before the edit changes nothing', [{ type: 'insert_rows', sheet: 'S', before: 0, count: 1 }, cell(0, 0)], 'A1'],
    ['a cell whose row was deleted keeps the address it was made at', [cell(2, 0), { type: 'delete_rows', sheet: 'S', start: 2, count: 1 }], 'A3'],
  ])('%s', (_name, mutations, label) => {
    const edited = mutations.findIndex((m) => m.type === 'set_format' || m.type === 'set_cell');
    expect(mutationTargetLabel(editsWithAddressesNow(mutations, mutations.length)[edited])).toBe(label);
  });
});
