import { describe, expect, it } from 'vitest';
import { recoveryNotice } from './recoveryNotice';

describe('recoveryNotice', () => {
  it.each([
    ['?recovered=memory', /ran out of memory/],
    ['?recovered=crashed', /stopped unexpectedly/],
    ['?recovered=ended', /was ended/],
  ])('says what happened for %s', (search, title) => {
    expect(recoveryNotice(search)?.title).toMatch(title);
  });

  it('says nothing on an ordinary start', () => {
    expect(recoveryNotice('')).toBeNull();
  });
});
