import { memo, useRef } from 'react';
import { proseLines, type ProseLines } from './proseLines';

const LINE_STYLE = { display: 'block' } as const;

const Line = memo(function Line({ text }: { text: string }) {
  return <span style={LINE_STYLE}>{text}</span>;
});

/**
 * Plain text (in a pre-wrap box) as one block per line: while a reply
 * streams, each frame re-renders, lays out and paints only its last line and
 * the new ones, however long the reply has grown. Shows the same as the text
 * in one piece.
 */
export function ProseText({ text }: { text: string }) {
  const cut = useRef<ProseLines | null>(null);
  if (cut.current?.text !== text) cut.current = proseLines(text, cut.current);
  return (
    <>
      {cut.current.lines.map((line, i) => (
        <Line key={i} text={line} />
      ))}
    </>
  );
}
