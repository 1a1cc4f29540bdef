import { renderToStaticMarkup } from 'react-dom/server';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import type { ChangeBatch } from '../workbook/records';
import { BatchCard } from './BatchCard';
import { StreamedText } from './streamedText';
import { StreamingBatches } from './streamingBatches';

const ignore = () => {};

// The card's layout effects only follow the thread's scrolling, which a markup render has none of.
beforeAll(() => {
  const error = console.error;
  vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => {
    if (!String(args[0]).includes('useLayoutEffect does nothing on the server')) error(...args);
  });
});
afterAll(() => vi.restoreAllMocks());

function render(batch: ChangeBatch): string {
  return renderToStaticMarkup(
    <BatchCard
      batch={batch}
      streamedText={new StreamedText()}
      streamingBatches={new StreamingBatches()}
      tabId="t"
      expanded={false}
      onReplyGrew={ignore}
      onToggleExpand={ignore}
      onAccept={ignore}
      onReject={ignore}
      onUndo={ignore}
      onRedo={ignore}
    />,
  );
}

// The refusal lines' texts, in the order the markup holds them.
const LINE_MARK = 'data-testid="refused-call"';
function refusedLines(html: string): string[] {
  return html
    .split(LINE_MARK)
    .slice(1)
    .map((rest) => rest.slice(rest.indexOf('>') + 1, rest.indexOf('</div>')));
}

const batch: ChangeBatch = {
  id: 'b',
  prompt: 'fill it',
  justification: '',
  mutations: [],
  status: 'pending',
  created_at: '2026-01-01T00:00:00.000Z',
};

describe('a batch card', () => {
  it("shows each refused tool call in the agent's turn, in order, with the full reason on hover", () => {
    const html = render({
      ...batch,
      agent_text: 'Filling the sheet.',
      refused_calls: [
        { tool: 'set_cell', reason: 'set_cell: a text of 10485760 characters; at most 32767 per text (split it)' },
        { tool: 'set_range', reason: 'set_range: the tool input is not valid JSON (NaN)' },
      ],
    });
    expect(html.indexOf('Filling the sheet.')).toBeLessThan(html.indexOf(LINE_MARK));
    expect(refusedLines(html)).toEqual([
      'Refused set_cell: a text of 10485760 characters; at most 32767 per text',
      'Refused set_range: the tool input is not valid JSON',
    ]);
    expect(html).toContain('title="set_cell: a text of 10485760 characters; at most 32767 per text (split it)"');
  });

  it('shows no refusal line for a batch without refused calls (and for one stored before they were kept)', () => {
    expect(refusedLines(render(batch))).toEqual([]);
    expect(refusedLines(render({ ...batch, refused_calls: [] }))).toEqual([]);
  });
});
