/**
 * A text cut into its lines, each with its line break; the lines of the text
 * before an append are kept as they were (the same strings), so a streamed
 * reply cuts only what arrived since. `previous` is the answer for the text
 * the new one may extend.
 */
export interface ProseLines {
  text: string;
  lines: string[];
}

const cut = (text: string): string[] => text.match(/[^\n]*\n|[^\n]+/g) ?? [];

export function proseLines(text: string, previous: ProseLines | null): ProseLines {
  if (!previous || previous.lines.length === 0 || !text.startsWith(previous.text)) return { text, lines: cut(text) };
  // The last line may have grown; every line before it is complete.
  const kept = previous.lines.slice(0, -1);
  const from = previous.text.length - previous.lines[previous.lines.length - 1].length;
  return { text, lines: kept.concat(cut(text.slice(from))) };
}
