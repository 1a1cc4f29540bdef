import { describe, expect, it } from 'vitest';
import { StreamedText } from './streamedText';

describe('StreamedText', () => {
  it('tells only the listeners of the tab that changed, and drops closed tabs', () => {
    const text = new StreamedText();
    const heard: string[] = [];
    const stopA = text.subscribe('a', () => heard.push(`a:${text.get('a')}`));
    text.subscribe('b', () => heard.push(`b:${text.get('b')}`));
    text.append('a', 'Hel');
    text.append('a', 'lo');
    text.append('b', '');
    text.append('b', 'x');
    expect(heard).toEqual(['a:Hel', 'a:Hello', 'b:x']);
    text.keepOnly(['b']);
    expect(text.get('a')).toBe('');
    expect(heard.at(-1)).toBe('a:');
    stopA();
    text.append('a', 'gone');
    text.clear('b');
    text.clear('b');
    expect(heard.slice(4)).toEqual(['b:']);
  });
});
