import { describe, expect, it } from 'vitest';
import { StreamTextBuffer } from './streamTextBuffer';

function buffer() {
  const delivered: [string, string][] = [];
  const frames: (() => void)[] = [];
  const text = new StreamTextBuffer((tab, t) => delivered.push([tab, t]), (run) => frames.push(run));
  return { text, delivered, frames, frame: () => frames.splice(0).forEach((run) => run()) };
}

describe('StreamTextBuffer', () => {
  it('hands each tab’s pieces on together, once per frame', () => {
    const b = buffer();
    b.text.add('a', 'Hel');
    b.text.add('b', 'x');
    b.text.add('a', 'lo');
    expect(b.frames).toHaveLength(1);
    expect(b.delivered).toEqual([]);
    b.frame();
    expect(b.delivered).toEqual([
      ['a', 'Hello'],
      ['b', 'x'],
    ]);
    b.text.add('a', '!');
    b.frame();
    expect(b.delivered.at(-1)).toEqual(['a', '!']);
  });

  it('flushes one tab at once; the frame then hands on only what is left', () => {
    const b = buffer();
    b.text.add('a', 'first');
    b.text.add('b', 'other');
    b.text.flush('a');
    expect(b.delivered).toEqual([['a', 'first']]);
    b.frame();
    expect(b.delivered).toEqual([
      ['a', 'first'],
      ['b', 'other'],
    ]);
  });
});
