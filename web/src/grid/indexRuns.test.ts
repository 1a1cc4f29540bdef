import { describe, expect, it } from 'vitest';
import { indexRuns } from './indexRuns';

describe('indexRuns', () => {
  it.each([
    [[], []],
    [[4], [[4, 4]]],
    [[3, 1, 2, 7], [[1, 3], [7, 7]]],
    [[5, 5, 6, 9, 8, 0], [[0, 0], [5, 6], [8, 9]]],
  ])('%j -> %j', (indexes, runs) => {
    expect(indexRuns(indexes)).toEqual(runs);
  });

  it('a long contiguous list is one run', () => {
    expect(indexRuns(Array.from({ length: 20_000 }, (_, i) => 19_999 - i))).toEqual([[0, 19_999]]);
  });
});
