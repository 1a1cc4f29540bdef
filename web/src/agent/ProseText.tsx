import { memo, useLayoutEffect, useRef } from 'react';
import { proseLines, type ProseLines } from './proseLines';

const LINE_STYLE = { display: 'block' } as const;

/**
 * One line as one text node. A line that grows (the last line of a streamed
 * reply) has the new characters appended to its node instead of the node's
 * text replaced: WebKit then lays out and paints from the line box the new
 * text starts on, where a replaced text lays out the whole paragraph again,
 * which grows with every frame of a long paragraph.
 */
const Line = memo(function Line({ text }: { text: string }) {
  const box = useRef<HTMLSpanElement>(null);
  const shown = useRef<{ node: Text; text: string } | null>(null);
  useLayoutEffect(() => {
    const span = box.current;
    if (!span) return;
    const last = shown.current;
    if (last && last.node.parentNode === span && text.startsWith(last.text)) {
      if (text.length > last.text.length) last.node.appendData(text.slice(last.text.length));
      last.text = text;
    } else {
      const node = document.createTextNode(text);
      span.replaceChildren(node);
      shown.current = { node, text };
    }
  }, [text]);
  return <span ref={box} style={LINE_STYLE} />;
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
