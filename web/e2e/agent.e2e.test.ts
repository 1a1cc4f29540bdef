import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser } from './support/browser';
import { scriptedBridgeScript } from './support/scriptedBridge';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

type Args = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

const callsOf = (page: Page, cmd: string): Promise<Args[]> =>
  page.evaluate((c) => (window as any).__bridge.callsOf(c), cmd);

const emit = (page: Page, payload: Args) =>
  page.evaluate((p) => (window as any).__bridge.emit('spreadsheet:event', p), payload);

async function until<T>(read: () => Promise<T>, ok: (v: T) => boolean, what: string): Promise<T> {
  const end = Date.now() + 15_000;
  for (;;) {
    const value = await read();
    if (ok(value)) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(value)}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

describe('an agent batch in the workspace', () => {
  it('fills and formats the grid, shows the card, and accepts, undoes and redoes', async () => {
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.addInitScript(scriptedBridgeScript);
    await page.goto(inject('pageUrl') + '/');

    await page.getByTestId('empty-state').getByRole('button').first().click();
    await page.locator('canvas').first().waitFor();
    const input = page.getByTestId('prompt-input');
    await expect.poll(() => input.getAttribute('placeholder')).toBe('Ask the agent to edit this spreadsheet…  (Ctrl+K)');
    await input.fill('Build a simple income model');
    await input.press('Enter');

    const [turn] = await until(() => callsOf(page, 'spreadsheet_agent_turn'), (c) => c.length === 1, 'the turn');
    expect(turn.prompt).toBe('Build a simple income model');
    expect(turn.workbookContext.sheets[0].name).toBe('Sheet1');
    const ids = { tab_id: turn.tabId, batch_id: turn.batchId };
    expect(await input.inputValue()).toBe('');
    await page.getByTestId('stop-button').waitFor();

    await emit(page, { kind: 'started', ...ids });
    for (const delta of ['I will build ', '<b>the model</b> now.']) await emit(page, { kind: 'text_delta', ...ids, delta });
    await emit(page, {
      kind: 'tool_call',
      ...ids,
      tool_use_id: 'call-1',
      name: 'set_range',
      input: { sheet: 'Sheet1', top_left: 'A1', values: [['Year', 2022, 2023], ['Revenue', 100, '=B2*1.1']] },
    });
    // While the batch streams, its card and the status line show its edits so far.
    const streamingCard = page.getByTestId('batch-card');
    await expect.poll(() => streamingCard.getByTestId('batch-count').textContent()).toBe('6 edits · Sheet1');
    expect(await streamingCard.getByTestId('batch-status').textContent()).toBe('streaming');
    expect(await page.getByTestId('diff-row').count()).toBe(6);
    await expect.poll(() => page.getByTestId('status-bar').textContent()).toContain('Writing… (6 cells)');
    await emit(page, {
      kind: 'tool_call',
      ...ids,
      tool_use_id: 'call-2',
      name: 'set_format',
      input: { sheet: 'Sheet1', range: 'A1:C1', format: { bold: true, background_color: '#dbeafe' } },
    });
    // A sheet the workbook does not have is refused at once, not written into the active sheet.
    await emit(page, { kind: 'tool_call', ...ids, tool_use_id: 'call-x', name: 'set_cell', input: { sheet: 'Nope', cell: 'A1', value: 'lost' } });
    await emit(page, { kind: 'tool_call', ...ids, tool_use_id: 'call-3', name: 'fetch_web', input: { urls: ['javascript:alert(1)'] } });
    await emit(page, { kind: 'tool_call', ...ids, tool_use_id: 'call-4', name: 'done', input: { justification: 'Added the years and revenue.' } });
    await emit(page, { kind: 'done', ...ids, stop_reason: 'end_turn', input_tokens: 1200, output_tokens: 300, cache_read_tokens: 0, cache_creation_tokens: 0 });

    const results = await until(() => callsOf(page, 'spreadsheet_tool_result'), (c) => c.length === 3, 'three answers');
    const answerOf = (id: string) => JSON.parse(results.find((r) => r.toolUseId === id)!.content);
    expect(answerOf('call-x')).toEqual({ error: 'sheet not found: Nope' });
    expect(answerOf('call-1').cells).toEqual([
      { cell: 'A1', value: 'Year', formula: null },
      { cell: 'B1', value: 2022, formula: null },
      { cell: 'C1', value: 2023, formula: null },
      { cell: 'A2', value: 'Revenue', formula: null },
      { cell: 'B2', value: 100, formula: null },
      { cell: 'C2', value: 110, formula: '=B2*1.1' },
    ]);

    // The rectangle read gives what single-cell reads give, formula results and all.
    const reads = await page.evaluate(() => {
      const g = (window as any).__tabrelle_automation.grid();
      const single = [0, 1].map((r) => [0, 1, 2, 3].map((c) => g.getCell('Sheet1', r, c)));
      const agent = [0, 1].map((r) => [0, 1, 2, 3].map((c) => g.getCellForAgent('Sheet1', r, c)));
      return { single, block: g.getCells('Sheet1', 0, 0, 1, 3), agent, agentBlock: g.getCells('Sheet1', 0, 0, 1, 3, true) };
    });
    expect(reads.block).toEqual(reads.single);
    expect(reads.agentBlock).toEqual(reads.agent);
    expect(reads.single[1][2]).toEqual({ value: 110, formula: '=B2*1.1' });

    const card = page.getByTestId('batch-card');
    await expect.poll(() => card.getByTestId('batch-status').textContent()).toBe('pending');
    expect(await card.getByTestId('batch-count').textContent()).toBe('7 edits · Sheet1');
    expect(await page.getByTestId('agent-reply').textContent()).toBe('I will build <b>the model</b> now.');
    expect(await page.locator('[data-testid="agent-reply"] b').count()).toBe(0);
    expect(await page.getByTestId('agent-justification').textContent()).toBe('Added the years and revenue.');
    expect(await page.locator('[data-testid="chat-panel"] a').count()).toBe(0);
    // The status counts what the card counts, and follows the batch's state below.
    const status = page.getByTestId('status-bar');
    await expect.poll(() => status.textContent()).toContain('Done · 7 edits pending review');

    await card.getByText('Proposed changes').click();
    const rows = await page.getByTestId('diff-row').allTextContents();
    expect(rows).toEqual(['A1(empty)Year', 'B1(empty)2022', 'C1(empty)2023', 'A2(empty)Revenue', 'B2(empty)100', 'C2(empty)=B2*1.1', 'A1:C1fmtbold + fill #dbeafe']);

    // The untitled draft snapshot holds the values and the bold header.
    const drafts = await until(() => callsOf(page, 'write_workbook_file'), (c) => c.some((a) => a.path.endsWith('.tbsnap')), 'a draft');
    const snapshot = JSON.parse(Buffer.from(drafts.at(-1)!.bytesB64, 'base64').toString('utf8'));
    const sheet = Object.values(snapshot.sheets as Record<string, Args>)[0];
    expect(sheet.cellData[0][0].v).toBe('Year');
    const style = typeof sheet.cellData[0][1].s === 'string' ? snapshot.styles[sheet.cellData[0][1].s] : sheet.cellData[0][1].s;
    expect(style.bl).toBe(1);

    const readGrid = async (n: number) => {
      await emit(page, { kind: 'tool_call', ...ids, tool_use_id: `read-${n}`, name: 'read_range', input: { sheet: 'Sheet1', range: 'A1:C2' } });
      const all = await until(() => callsOf(page, 'spreadsheet_tool_result'), (c) => c.some((a) => a.toolUseId === `read-${n}`), 'a read');
      return JSON.parse(all.find((a) => a.toolUseId === `read-${n}`)!.content).cells.map((c: Args) => c.value);
    };

    const headerFormat = () => page.evaluate(() => (window as any).__tabrelle_automation.grid().getCellFormat('Sheet1', 0, 0));
    expect(await headerFormat()).toEqual({ bold: true, background_color: '#dbeafe' });

    await page.getByRole('button', { name: 'Accept' }).click();
    await expect.poll(() => card.getByTestId('batch-status').textContent()).toBe('accepted');
    await expect.poll(() => status.textContent()).toContain('Accepted · 7 edits');
    const log = await until(() => callsOf(page, 'append_change_batch'), (c) => c.length === 1, 'a change-log line');
    expect(JSON.parse(log[0].batchJson).status).toBe('accepted');

    await page.getByRole('button', { name: 'Undo' }).click();
    await expect.poll(() => card.getByTestId('batch-status').textContent()).toBe('rejected');
    expect(await readGrid(1)).toEqual([]);
    // The header's bold and fill went with the values.
    expect(await headerFormat()).toEqual({});
    await expect.poll(() => status.textContent()).toContain('Rejected · 7 edits');

    await page.getByRole('button', { name: 'Redo' }).click();
    await expect.poll(() => card.getByTestId('batch-status').textContent()).toBe('accepted');
    // The grid recalculates the formula shortly after the values come back.
    let read = 2;
    await expect.poll(() => readGrid(read++)).toEqual(['Year', 2022, 2023, 'Revenue', 100, 110]);
    expect((await callsOf(page, 'append_change_batch')).map((c) => JSON.parse(c.batchJson).status)).toEqual([
      'accepted',
      'rejected',
      'accepted',
    ]);

    await page.screenshot({ path: 'e2e/.dist/agent-batch.png' });
    expect(errors).toEqual([]);
    await page.close();
  });

  it('streams a reply line by line: old lines stay as they were, and it shows as the text in one piece', async () => {
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await page.addInitScript(scriptedBridgeScript);
    await page.goto(inject('pageUrl') + '/');
    await page.getByTestId('empty-state').getByRole('button').first().click();
    await page.locator('canvas').first().waitFor();
    await page.getByTestId('prompt-input').fill('Explain the sheet');
    await page.getByTestId('prompt-input').press('Enter');
    const [turn] = await until(() => callsOf(page, 'spreadsheet_agent_turn'), (c) => c.length === 1, 'the turn');
    const ids = { tab_id: turn.tabId, batch_id: turn.batchId };
    await emit(page, { kind: 'started', ...ids });
    for (const delta of ['The sheet has ', 'two parts:\n', '\n- revenue by year\n- a to']) await emit(page, { kind: 'text_delta', ...ids, delta });
    const reply = page.getByTestId('agent-reply');
    await expect.poll(() => reply.textContent()).toBe('The sheet has two parts:\n\n- revenue by year\n- a to');
    // From now on, nothing of the lines already complete may change.
    await page.evaluate(() => {
      const box = document.querySelector('[data-testid="agent-reply"]')!;
      const complete = [...box.children].slice(0, -1);
      const changes: unknown[] = [];
      new MutationObserver((records) => changes.push(...records.filter((r) => complete.some((line) => line === r.target || line.contains(r.target))))).observe(box, {
        subtree: true,
        childList: true,
        characterData: true,
      });
      // The last line grows: its text node stays and gets the new characters appended.
      (window as any).__oldLines = { complete, changes, growing: box.lastElementChild!.firstChild };
    });
    const long = 'tal of every column that runs on for a while, '.repeat(8);
    for (const delta of [long, '\nDone.']) await emit(page, { kind: 'text_delta', ...ids, delta });
    const text = `The sheet has two parts:\n\n- revenue by year\n- a to${long}\nDone.`;
    await expect.poll(() => reply.textContent()).toBe(text);
    const seen = await page.evaluate((whole) => {
      const box = document.querySelector('[data-testid="agent-reply"]') as HTMLElement;
      const old = (window as any).__oldLines;
      // The same text in one piece, in a box like the reply's.
      const single = box.cloneNode(false) as HTMLElement;
      single.textContent = whole;
      box.parentElement!.appendChild(single);
      const heights = [box.getBoundingClientRect().height, single.getBoundingClientRect().height];
      single.remove();
      return {
        stillThere: old.complete.every((line: Node) => line.isConnected),
        changes: old.changes.length,
        lines: box.children.length,
        grown: old.growing.isConnected ? old.growing.data : null,
        heights,
      };
    }, text);
    expect(seen).toMatchObject({ stillThere: true, changes: 0, lines: 5, grown: `- a to${long}\n` });
    expect(seen.heights[0]).toBeGreaterThan(100);
    expect(seen.heights[0]).toBe(seen.heights[1]);
    await page.screenshot({ path: 'e2e/.dist/agent-streamed-lines.png' });
    await page.close();
  });
});
