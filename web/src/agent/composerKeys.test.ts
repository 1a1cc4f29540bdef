import { describe, expect, it } from 'vitest';
import { enterSends, type ComposerKey } from './composerKeys';

const enter: ComposerKey = { key: 'Enter', shiftKey: false, isComposing: false, keyCode: 13 };

describe('enterSends', () => {
  it.each<[string, Partial<ComposerKey>, boolean, string, boolean]>([
    ['Enter with text sends', {}, false, 'sum column B', true],
    ['Shift+Enter is a line break', { shiftKey: true }, false, 'x', false],
    ['Enter confirming a composition does not send', { isComposing: true }, false, '合計', false],
    ['the input-method key code does not send either', { keyCode: 229 }, false, '合計', false],
    ['blanks and line breaks only do not send', {}, false, ' \n\t ', false],
    ['a running agent makes Enter a line break', {}, true, 'more', false],
    ['another key does not send', { key: 'a' }, false, 'x', false],
  ])('%s', (_label, press, running, prompt, expected) => {
    expect(enterSends({ ...enter, ...press }, running, prompt)).toBe(expected);
  });
});
