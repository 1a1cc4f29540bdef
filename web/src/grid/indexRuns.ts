/**
 * Row or column indexes as runs of neighbours, [first, last] each, in
 * ascending order; repeats count once. "3, 1, 2, 7" is [[1, 3], [7, 7]].
 */
export function indexRuns(indexes: readonly number[]): [number, number][] {
  const sorted = [...new Set(indexes)].sort((a, b) => a - b);
  const runs: [number, number][] = [];
  for (const i of sorted) {
    const last = runs[runs.length - 1];
    if (last && i === last[1] + 1) last[1] = i;
    else runs.push([i, i]);
  }
  return runs;
}
