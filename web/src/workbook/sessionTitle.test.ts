import { describe, expect, it } from 'vitest';
import { heuristicSessionTitle } from './sessionTitle';

describe('heuristicSessionTitle', () => {
  it.each([
    ['white space only', ' \t\n ', 'Untitled session'],
    ['short prompt loses its full stop', 'sum the totals.', 'Sum the totals'],
    ['trailing ?! both go', 'why is this broken?!', 'Why is this broken'],
    ['runs of white space collapse', '  add\t\ta   column \n', 'Add a column'],
    ['nine one-letter words keep seven', 'a b c d e f g h i', 'A b c d e f g'],
    ['a 50-letter word is cut to 42 plus an ellipsis', 'x'.repeat(50), 'X' + 'x'.repeat(41) + '…'],
    ['an initial non-letter stays', '3 new sheets please', '3 new sheets please'],
  ])('%s', (_name, prompt, title) => {
    expect(heuristicSessionTitle(prompt)).toBe(title);
  });

  it('cuts seven long words at the last blank before 42 characters', () => {
    // First seven words: 51 characters with a blank at position 42 (index 41).
    const words = ['alpha12345', 'bravo12345', 'charlie123', 'delta123', 'abc', 'de', 'fg', 'hotel'];
    const seven = words.slice(0, 7).join(' ');
    expect(seven.length).toBe(51);
    expect(seven[41]).toBe(' ');
    expect(heuristicSessionTitle(words.join(' '))).toBe('Alpha12345 bravo12345 charlie123 delta123…');
    // A word running across the cut is dropped whole.
    expect(heuristicSessionTitle('alpha12345 bravo12345 charlie123 delta1234567 x')).toBe(
      'Alpha12345 bravo12345 charlie123…',
    );
  });
});
