import { describe, expect, it } from 'vitest';
import type { CellMutation } from '../workbook/records';
import { StreamingBatches } from './streamingBatches';

const setCell = (sheet: string, row: number): CellMutation => ({
  type: 'set_cell',
  address: { sheet, row, col: 0 },
  old_value: null,
  old_formula: null,
  new_value: row,
  new_formula: null,
});

describe('StreamingBatches', () => {
  it("tells only the listeners of the tab that changed, keeps the batch's sheets in order and ignores other batches", () => {
    const batches = new StreamingBatches((tell) => tell());
    const heard: string[] = [];
    batches.subscribe('a', () => heard.push(`a:${batches.get('a')?.mutations.length ?? 'none'}`));
    batches.subscribe('b', () => heard.push('b'));
    batches.start('a', 'one');
    batches.appendMutations('a', 'one', [setCell('Data', 0), setCell('Sheet1', 1)]);
    batches.appendMutations('a', 'one', [setCell('Data', 2)]);
    batches.appendMutations('a', 'other', [setCell('Other', 0)]);
    batches.appendMutations('a', 'one', []);
    batches.setStatus('b', 'writing', 'no batch streams here');
    expect(batches.get('a')).toMatchObject({ batchId: 'one', sheets: ['Data', 'Sheet1'], status: null });
    batches.setStatus('a', 'writing', 'Writing… (3 cells)');
    expect(batches.get('a')?.status).toEqual({ phase: 'writing', message: 'Writing… (3 cells)' });
    expect(heard).toEqual(['a:0', 'a:2', 'a:3', 'a:3']);
    expect(batches.holds('a', 'one') && !batches.holds('a', 'other') && !batches.holds('b')).toBe(true);

    batches.end('a', 'other');
    expect(batches.holds('a')).toBe(true);
    batches.end('a', 'one');
    expect(batches.get('a')).toBeNull();
    batches.start('b', 'two');
    batches.keepOnly(['a']);
    expect(batches.get('b')).toBeNull();
    expect(heard.slice(4)).toEqual(['a:none', 'b', 'b']);
  });
});

describe('StreamingBatches, changed between two frames', () => {
  it('tells the listeners once, and the view holds every change', () => {
    const frames: (() => void)[] = [];
    const batches = new StreamingBatches((tell) => frames.push(tell));
    const heard: number[] = [];
    batches.subscribe('a', () => heard.push(batches.get('a')?.mutations.length ?? -1));
    batches.start('a', 'one');
    for (let row = 0; row < 3; row++) batches.appendMutations('a', 'one', [setCell('Data', row)]);
    batches.setStatus('a', 'writing', 'Writing… (3 cells)');
    expect(heard).toEqual([0]);
    expect(batches.get('a')).toMatchObject({ sheets: ['Data'], status: { message: 'Writing… (3 cells)' } });
    expect(frames).toHaveLength(1);
    frames[0]();
    expect(heard).toEqual([0, 3]);
  });
});
