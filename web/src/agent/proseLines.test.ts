import { describe, expect, it } from 'vitest';
import { proseLines } from './proseLines';

describe('prose lines', () => {
  it('cuts a text into lines that join back to it, empty lines included', () => {
    const cases: [string, string[]][] = [
      ['', []],
      ['one', ['one']],
      ['one\n', ['one\n']],
      ['one\n\ntwo', ['one\n', '\n', 'two']],
      ['\n\n', ['\n', '\n']],
    ];
    for (const [text, lines] of cases) {
      expect(proseLines(text, null).lines).toEqual(lines);
      expect(proseLines(text, null).lines.join('')).toBe(text);
    }
  });

  it('keeps the complete lines of the text it extends and cuts only the rest', () => {
    let state = proseLines('', null);
    let text = '';
    for (const piece of ['Fir', 'st line\nSec', 'ond', ' line\n', '\nlast']) {
      const before = state.lines;
      text += piece;
      state = proseLines(text, state);
      expect(state.lines.join('')).toBe(text);
      // Every line that was complete is the same string as before.
      for (let i = 0; i < before.length - 1; i++) expect(Object.is(state.lines[i], before[i])).toBe(true);
    }
    expect(state.lines).toEqual(['First line\n', 'Second line\n', '\n', 'last']);
  });

  it('cuts a text afresh when it does not extend the one before', () => {
    const first = proseLines('a\nb', null);
    expect(proseLines('x\ny', first).lines).toEqual(['x\n', 'y']);
  });
});
