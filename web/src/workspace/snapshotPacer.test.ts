import { describe, expect, it } from 'vitest';
import { snapshotPacer } from './snapshotPacer';

describe('snapshot pacer', () => {
  // Each step: [time, change count, due?]
  it.each([
    [
      'one edit: due at the first tick after which nothing changed',
      [
        [0, 1, false],
        [2, 1, true],
        [4, 1, true],
      ],
    ],
    [
      'edits at every tick: due once the first waited the longest wait, then waiting again',
      [
        [0, 1, false],
        [2, 2, false],
        [4, 3, false],
        [8, 4, false],
        [10, 5, true],
        [12, 6, false],
        [20, 7, false],
        [22, 8, true],
      ],
    ],
    [
      'edits then a quiet tick',
      [
        [0, 1, false],
        [2, 2, false],
        [4, 2, true],
        [6, 3, false],
        [8, 3, true],
      ],
    ],
  ] as const)('%s', (_what, steps) => {
    const pacer = snapshotPacer(10);
    for (const [now, changes, due] of steps) expect(pacer.due('t', changes, now), `at ${now}`).toBe(due);
  });

  it('watches a tab again from its next change after it was closed', () => {
    const pacer = snapshotPacer(10);
    pacer.due('t', 1, 0);
    expect(pacer.due('t', 1, 2)).toBe(true);
    pacer.keepOnly(['other']);
    expect(pacer.due('t', 1, 4)).toBe(false);
  });
});
