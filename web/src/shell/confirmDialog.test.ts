import { afterEach, describe, expect, it, vi } from 'vitest';
import { confirmed } from './confirmDialog';

describe('confirmed', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['a blocking OK', true, true],
    ['a blocking Cancel', false, false],
    ['a promised OK', Promise.resolve(true), true],
    ['a promised Cancel', Promise.resolve(false), false],
  ])('%s', async (_name, answer, expected) => {
    vi.stubGlobal('window', { confirm: () => answer });
    expect(await confirmed('Sure?')).toBe(expected);
  });
});
