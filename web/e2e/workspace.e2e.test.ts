import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import ExcelJS from 'exceljs';
import { launchBrowser } from './support/browser';
import { installPageBridge, type FakeState } from './support/pageBridge';

// The workspace of the release page against a fake native side that keeps
// files, sessions and dialog answers in page memory.

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

interface OpenPage {
  page: Page;
  logs: { type: string; text: string }[];
  errors: string[];
}

async function openWorkspace(state: Partial<FakeState> = {}): Promise<OpenPage> {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  const logs: OpenPage['logs'] = [];
  const errors: string[] = [];
  page.on('console', (m) => logs.push({ type: m.type(), text: m.text() }));
  page.on('pageerror', (e) => errors.push(String(e)));
  await installPageBridge(page, state);
  await page.goto(inject('pageUrl') + '/');
  await page.getByTestId('agent-workspace').waitFor();
  return { page, logs, errors };
}

// Runs a function body with `f` bound to the page's fake native side.
const fake = <T>(page: Page, body: string): Promise<T> =>
  page.evaluate(`(() => { const f = window.__fake; ${body} })()`) as Promise<T>;

async function xlsxBase64(cells: Record<string, string | number>): Promise<string> {
  const wb = new ExcelJS.Workbook();
  const ws = wb.addWorksheet('Sheet1');
  for (const [address, value] of Object.entries(cells)) ws.getCell(address).value = value;
  return Buffer.from(await wb.xlsx.writeBuffer()).toString('base64');
}

async function savedCells(page: Page, path: string, addresses: string[]): Promise<Record<string, unknown>> {
  const b64 = await fake<string | undefined>(page, `return f.files[${JSON.stringify(path)}];`);
  if (!b64) throw new Error(`nothing was written to ${path}`);
  const wb = new ExcelJS.Workbook();
  await wb.xlsx.load(Buffer.from(b64, 'base64') as unknown as ExcelJS.Buffer);
  const ws = wb.worksheets[0];
  return Object.fromEntries(addresses.map((a) => [a, ws.getCell(a).value]));
}

// The visible grid canvas (hidden tabs keep theirs mounted but invisible).
async function gridBox(page: Page) {
  const boxes = await page.locator('canvas').evaluateAll((canvases) =>
    canvases
      .filter((c) => getComputedStyle(c).visibility === 'visible')
      .map((c) => {
        const r = c.getBoundingClientRect();
        return { x: r.x, y: r.y, w: r.width, h: r.height };
      }),
  );
  // The formula bar draws on a short canvas of its own, which shows up first.
  const box = boxes.sort((a, b) => b.w * b.h - a.w * a.h)[0];
  if (!box || box.h < 200) throw new Error('no grid canvas');
  return box;
}

const gridDrawn = (page: Page) =>
  expect.poll(() => gridBox(page).then(() => true, () => false), { timeout: 20_000 }).toBe(true);

// Default geometry of the grid: 46px row header, 20px column header, 88 x 24 cells.
async function typeInCell(page: Page, row: number, col: number, text: string) {
  await gridDrawn(page);
  const box = await gridBox(page);
  await page.mouse.click(box.x + 46 + 88 * col + 44, box.y + 20 + 24 * row + 12);
  // The first key opens the cell editor; keys typed before it is up are lost.
  await page.waitForTimeout(250);
  await page.keyboard.type(text.slice(0, 1));
  await page.waitForTimeout(250);
  await page.keyboard.type(text.slice(1));
  await page.keyboard.press('Enter');
}

const readyGrids = (logs: OpenPage['logs']) => logs.filter((l) => l.text === '[univer] grid ready').length;

// A new blank tab whose grid is ready for input.
async function newBlankTab({ page, logs }: OpenPage) {
  const before = await workbookTabs(page).count();
  const ready = readyGrids(logs);
  await page.keyboard.press('Control+n');
  await expect.poll(() => workbookTabs(page).count()).toBe(before + 1);
  await expect.poll(() => readyGrids(logs), { timeout: 20_000 }).toBe(ready + 1);
  await gridDrawn(page);
}

// The workbook tabs (the grid kit has role="tab" elements of its own).
const workbookTabs = (page: Page) => page.locator('[data-tab-id]');
const activeTabText = (page: Page) => page.locator('[data-tab-id][aria-selected="true"]').innerText();
const untilLogged = (logs: OpenPage['logs'], text: string) =>
  expect.poll(() => logs.some((l) => l.text.startsWith(text)), { timeout: 20_000 }).toBe(true);

describe('new, open and save', () => {
  it('a new tab turns dirty after 50 ms; its first save proposes its file name and lands on disk', async () => {
    const { page, logs, errors } = await openWorkspace({ saveAnswers: ['/books/new.xlsx'] });
    // The marker's arrival is timed from the click by an observer, so a slow frame on a loaded
    // machine cannot make the tab look dirty "at once".
    const timing = await page.evaluate(async () => {
      const marker = () => document.querySelector('[data-testid="tab-dirty"]') !== null;
      const clickedAt = performance.now();
      let dirtyAfterMs = -1;
      const observer = new MutationObserver(() => {
        if (dirtyAfterMs < 0 && marker()) dirtyAfterMs = performance.now() - clickedAt;
      });
      observer.observe(document.body, { subtree: true, childList: true, attributes: true });
      const button = [...document.querySelectorAll('button')].find((b) => b.textContent?.includes('New blank'))!;
      button.click();
      await new Promise((r) => setTimeout(r, 400));
      observer.disconnect();
      return { dirtyNotBefore50ms: dirtyAfterMs >= 45, dirtyLater: marker() };
    });
    expect(timing).toEqual({ dirtyNotBefore50ms: true, dirtyLater: true });
    await expect.poll(() => readyGrids(logs), { timeout: 20_000 }).toBe(1);
    const filename = (await activeTabText(page)).split('\n')[1];
    expect(filename).toMatch(/^Untitled-[0-9a-f]{4}\.xlsx$/);

    await typeInCell(page, 0, 0, 'hello');
    await page.keyboard.press('Control+s');
    await page.getByText('Saved', { exact: true }).waitFor();
    expect(await fake(page, `return f.callsOf('plugin:dialog|save');`)).toEqual([
      { defaultPath: filename, filters: [{ name: 'Excel', extensions: ['xlsx'] }] },
    ]);
    expect(await savedCells(page, '/books/new.xlsx', ['A1'])).toEqual({ A1: 'hello' });
    expect(await page.getByTestId('tab-dirty').count()).toBe(0);
    expect(await activeTabText(page)).toContain('new.xlsx');
    const upserts = await fake<{ workbookPath: string }[]>(page, `return f.callsOf('spreadsheet_session_upsert');`);
    expect(upserts.map((u) => u.workbookPath)).toEqual(['/books/new.xlsx']);
    expect(await page.getByTestId('status-bar').innerText()).toMatch(/new\.xlsx\s*· saved just now/);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('opening a path that is already open activates its tab and reads the file once', async () => {
    const q3 = await xlsxBase64({ A1: 'Revenue', B1: 1200 });
    const { page, logs } = await openWorkspace({
      files: { '/books/q3.xlsx': q3 },
      openAnswers: ['/books/q3.xlsx', '/books/q3.xlsx'],
      saveAnswers: ['/books/q3-copy.xlsx'],
    });
    await page.getByText('Open existing (Ctrl+T)').click();
    await untilLogged(logs, '[open] xlsx loaded into tab');
    await newBlankTab({ page, logs, errors: [] });
    expect(await activeTabText(page)).toContain('Untitled-');

    await page.keyboard.press('Control+t');
    await expect.poll(() => activeTabText(page)).toContain('q3.xlsx');
    expect(await workbookTabs(page).count()).toBe(2);
    expect(await fake(page, `return f.callsOf('offer_workbook_file');`)).toEqual([{ path: '/books/q3.xlsx' }]);

    // Save As of a file-backed tab proposes its current path; the tab moves to the copy.
    await page.getByText('Save As…').click();
    await page.getByText('Saved as copy', { exact: true }).waitFor();
    expect(await fake(page, `return f.callsOf('plugin:dialog|save').map((a) => a.defaultPath);`)).toEqual(['/books/q3.xlsx']);
    expect(await savedCells(page, '/books/q3-copy.xlsx', ['A1', 'B1'])).toEqual({ A1: 'Revenue', B1: 1200 });
    expect(await activeTabText(page)).toContain('q3-copy.xlsx');
    await page.close();
  });

  it('a closed tab lets its workbook go, and no reader outlives the open it was started for', async () => {
    const q3 = await xlsxBase64({ A1: 'Revenue', B1: 1200 });
    const { page, logs } = await openWorkspace({ files: { '/books/q3.xlsx': q3 }, openAnswers: ['/books/q3.xlsx', null] });
    await page.getByText('Open existing (Ctrl+T)').click();
    await untilLogged(logs, '[open] xlsx loaded into tab');
    await expect.poll(() => page.workers().length).toBe(0);
    await page.evaluate(() => {
      (window as unknown as { __held: WeakRef<object> }).__held = new WeakRef(window.__tabrelle_automation!.grid()!);
    });

    await workbookTabs(page).hover();
    await page.getByLabel('Close session').click();
    await expect.poll(() => workbookTabs(page).count()).toBe(0);
    const cdp = await page.context().newCDPSession(page);
    await expect
      .poll(async () => {
        await cdp.send('HeapProfiler.collectGarbage');
        return page.evaluate(() => (window as unknown as { __held: WeakRef<object> }).__held.deref() === undefined);
      })
      .toBe(true);

    // A reader starts with the dialog and ends when it is cancelled.
    await page.keyboard.press('Control+t');
    await expect.poll(() => fake(page, `return f.callsOf('plugin:dialog|open').length;`)).toBe(2);
    await expect.poll(() => page.workers().length).toBe(0);
    await page.close();
  });

  it('a failed read or write shows its toast: the open tab and its reader go, the saving tab stays dirty', async () => {
    const { page, logs } = await openWorkspace({
      openAnswers: ['/books/missing.xlsx'],
      saveAnswers: ['/read-only/x.xlsx'],
      failures: { write_workbook_file: 'write failed: Permission denied (os error 13)' },
    });
    await page.getByText('Open existing (Ctrl+T)').click();
    await page.getByText('Open failed', { exact: true }).waitFor();
    await expect.poll(() => workbookTabs(page).count()).toBe(0);
    // Nor is the reader started for the file left running.
    await expect.poll(() => page.workers().length).toBe(0);

    await newBlankTab({ page, logs, errors: [] });
    await page.getByTestId('tab-dirty').waitFor();
    await page.keyboard.press('Control+s');
    await page.getByText('Save failed', { exact: true }).waitFor();
    await page.getByText('write failed: Permission denied (os error 13)').waitFor();
    expect(await page.getByTestId('tab-dirty').count()).toBe(1);
    expect(await page.getByTestId('status-bar').innerText()).not.toContain('saved');
    await page.close();
  });
});

describe('drafts and resumed sessions', () => {
  it('closing an untitled tab writes its snapshot; resuming restores it and replays the batches', async () => {
    const { page, logs, errors } = await openWorkspace({ saveAnswers: ['/books/resumed.xlsx'] });
    await newBlankTab({ page, logs, errors: [] });
    await typeInCell(page, 0, 0, 'draft text');
    await typeInCell(page, 0, 1, 'agent');
    const tabId = (await workbookTabs(page).getAttribute('data-tab-id'))!;
    const path = `untitled-${tabId.slice(0, 8)}`;

    await workbookTabs(page).hover();
    await page.getByLabel('Close session').click();
    // The tab has unsaved edits: closing asks first.
    const dialog = page.getByRole('dialog', { name: 'Unsaved changes' });
    await dialog.getByText('Save before closing, or discard to lose them.').waitFor();
    await dialog.getByRole('button', { name: 'Discard' }).click();
    await expect.poll(() => workbookTabs(page).count()).toBe(0);
    const snapshot = await fake<string>(page, `return atob(f.files[${JSON.stringify(path + '.tbsnap')}] ?? '');`);
    expect(snapshot).toContain('draft text');

    // The session row and its review history: one accepted batch whose second
    // step names a sheet the workbook does not have any more.
    const batch = (status: string) => ({
      id: 'b1',
      prompt: 'Label B1',
      justification: '',
      status,
      created_at: '2025-01-01T10:00:00Z',
      mutations: [
        { type: 'set_cell', address: { sheet: 'Sheet1', row: 0, col: 1 }, old_value: 'before', new_value: 'agent', new_formula: null, old_formula: null },
        { type: 'set_cell', address: { sheet: 'Gone', row: 0, col: 0 }, old_value: 'x', new_value: 'y', new_formula: null, old_formula: null },
      ],
    });
    const message = (id: number, b: unknown) => ({ id, session_id: tabId, role: 'agent_batch', payload: JSON.stringify({ batch: b }), created_at: '' });
    await fake(
      page,
      `f.sessions = [${JSON.stringify({
        id: tabId,
        name: 'Draft',
        workbook_path: path,
        updated_at: new Date().toISOString().slice(0, 19).replace('T', ' '),
        total_input_tokens: 120,
        total_output_tokens: 45,
      })}];
       f.messages[${JSON.stringify(tabId)}] = ${JSON.stringify([message(1, batch('pending')), message(2, { broken: true }), message(3, batch('accepted'))])};`,
    );
    const entry = page.locator(`[data-session-id="${tabId}"]`);
    await entry.waitFor({ timeout: 10_000 }); // the sidebar refreshes every 5 s
    expect(await entry.innerText()).toBe('Draft\nUnsaved · just now');
    await entry.click();
    await untilLogged(logs, '[univer] grid ready');
    await expect.poll(() => page.getByTestId('batch-card').count()).toBe(1);
    expect(await page.getByTestId('batch-status').innerText()).toMatch(/accepted/i);
    expect(await page.getByTestId('status-bar').innerText()).toContain('· in 120 / out 45');
    expect(await page.getByTestId('tab-dirty').count()).toBe(0);

    // Ctrl+Z typed in the composer is the field's.
    await page.getByTestId('prompt-input').click();
    await page.keyboard.type('abc');
    await page.keyboard.press('Control+z');
    expect(await page.getByTestId('batch-status').innerText()).toMatch(/accepted/i);

    // One history: in the grid Ctrl+Z first takes back the hand edit typed
    // after the batch (which marked the tab unsaved), then undoes the batch,
    // and only the batch: the step on the missing sheet is skipped.
    const cellA3 = () => page.evaluate(() => (window as any).__tabrelle_automation.grid().getCell('Sheet1', 2, 0)?.value ?? null);
    await typeInCell(page, 2, 0, 'typed');
    await expect.poll(() => page.getByTestId('tab-dirty').count()).toBe(1);
    await page.keyboard.press('Control+z');
    await expect.poll(cellA3).toBeNull();
    expect(await page.getByTestId('batch-status').innerText()).toMatch(/accepted/i);
    await page.keyboard.press('Control+z');
    await expect.poll(() => page.getByTestId('batch-status').innerText()).not.toMatch(/accepted/i);
    await typeInCell(page, 2, 0, 'typed');

    await page.keyboard.press('Control+s');
    await page.getByText('Saved', { exact: true }).waitFor();
    expect(await savedCells(page, '/books/resumed.xlsx', ['A1', 'B1', 'A3'])).toEqual({ A1: 'draft text', B1: 'before', A3: 'typed' });
    expect(errors).toEqual([]);
    await page.close();
  });

  it('archive and delete failures are logged, not left unhandled; deleting closes the session\'s tab', async () => {
    const q3 = await xlsxBase64({ A1: 1 });
    const session = { id: 's-1', name: 'Q3 plan', workbook_path: '/books/q3.xlsx', updated_at: '2025-01-01 10:00:00' };
    const { page, logs, errors } = await openWorkspace({
      files: { '/books/q3.xlsx': q3 },
      sessions: [session],
      failures: { spreadsheet_session_archive: 'database is locked', spreadsheet_session_delete: 'database is locked' },
    });
    const item = page.locator('[data-session-id="s-1"]');
    await item.click();
    await expect.poll(() => activeTabText(page)).toContain('Q3 plan');

    for (const action of ['Archive', 'Delete']) {
      await item.hover();
      await item.getByTitle(action, { exact: true }).click();
      await untilLogged(logs, `[session] ${action.toLowerCase()} failed:`);
    }
    expect(await workbookTabs(page).count()).toBe(1);

    await fake(page, `delete f.failures.spreadsheet_session_delete;`);
    await item.hover();
    await item.getByTitle('Delete', { exact: true }).click();
    await expect.poll(() => workbookTabs(page).count()).toBe(0);
    await page.getByText('No recent sessions yet. Open an xlsx to start.').waitFor();
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe('tab bar and shortcuts', () => {
  it('renames on double-click: Enter trims, blank and Escape keep the name, blur commits, keys stay in the field', async () => {
    const { page, logs } = await openWorkspace();
    await newBlankTab({ page, logs, errors: [] });
    const tab = workbookTabs(page);
    const input = page.getByLabel('Session name');
    const startRename = async () => {
      await tab.dblclick();
      await input.waitFor({ timeout: 2_000 });
    };
    const rename = async (text: string, end: 'Enter' | 'Escape' | 'blur') => {
      await startRename();
      await input.fill(text);
      if (end === 'blur') await page.getByText('Tabrelle', { exact: true }).click();
      else await input.press(end);
      await expect.poll(() => input.count()).toBe(0);
    };
    await rename('  Budget  ', 'Enter');
    expect(await activeTabText(page)).toMatch(/^Budget\n/);
    await rename('   ', 'Enter');
    await rename('Changed', 'Escape');
    expect(await activeTabText(page)).toMatch(/^Budget\n/);

    await startRename();
    await input.press('Control+s');
    await input.press('Control+n');
    await page.getByText('Tabrelle', { exact: true }).click();
    expect(await fake(page, `return f.callsOf('plugin:dialog|save').length;`)).toBe(0);
    expect(await workbookTabs(page).count()).toBe(1);

    await rename('Forecast', 'blur');
    expect(await activeTabText(page)).toMatch(/^Forecast\n/);
    const renames = await fake<{ name: string }[]>(page, `return f.callsOf('spreadsheet_session_rename');`);
    expect(renames.map((r) => r.name)).toEqual(['Budget', 'Budget', 'Forecast']);
    await page.close();
  });

  it('Ctrl+Shift+N and Ctrl+7 with three tabs do nothing; Ctrl+digit and the close button act', async () => {
    const { page, logs } = await openWorkspace();
    for (let i = 0; i < 3; i++) await newBlankTab({ page, logs, errors: [] });
    const ids = await workbookTabs(page).evaluateAll((tabs) => tabs.map((t) => t.getAttribute('data-tab-id')));
    const activeId = () => page.locator('[data-tab-id][aria-selected="true"]').getAttribute('data-tab-id');

    await page.keyboard.press('Control+Shift+N');
    await page.keyboard.press('Control+7');
    await page.waitForTimeout(200);
    expect(await workbookTabs(page).count()).toBe(3);
    expect(await activeId()).toBe(ids[2]);

    await page.keyboard.press('Control+1');
    await expect.poll(activeId).toBe(ids[0]);
    // Closing another tab does not activate it first.
    await workbookTabs(page).nth(1).hover();
    await workbookTabs(page).nth(1).getByLabel('Close session').click();
    // New blank tabs are unsaved: Cancel keeps the tab, Discard closes it.
    const dialog = page.getByRole('dialog', { name: 'Unsaved changes' });
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    expect(await workbookTabs(page).count()).toBe(3);
    await workbookTabs(page).nth(1).hover();
    await workbookTabs(page).nth(1).getByLabel('Close session').click();
    await dialog.getByRole('button', { name: 'Discard' }).click();
    await expect.poll(() => workbookTabs(page).count()).toBe(2);
    expect(await activeId()).toBe(ids[0]);
    expect(await page.getByText('2 sessions').count()).toBe(1);
    await page.close();
  });

  it('a grid that starts while the composer has the focus leaves the typed keys in the composer', async () => {
    const { page, logs } = await openWorkspace();
    await newBlankTab({ page, logs, errors: [] });
    const composer = page.getByTestId('prompt-input');
    await composer.click();
    const ready = readyGrids(logs);
    await page.keyboard.press('Control+n');
    // Keys go on arriving while the new grid loads, draws and settles.
    let typed = '';
    for (let i = 0, afterReady = 0; afterReady < 30; i++) {
      if (i > 400) throw new Error('the new grid never started');
      const key = String.fromCharCode(97 + (i % 26));
      await page.keyboard.type(key);
      typed += key;
      await page.waitForTimeout(50);
      if (readyGrids(logs) > ready) afterReady++;
    }
    await gridDrawn(page);
    expect(await composer.inputValue()).toBe(typed);
    expect(await page.evaluate(() => document.activeElement?.getAttribute('data-testid'))).toBe('prompt-input');
    const a1 = await page.evaluate(() => (window as any).__tabrelle_automation.grid().getCell('Sheet1', 0, 0)); // eslint-disable-line @typescript-eslint/no-explicit-any
    expect(a1?.value ?? null).toBeNull();
    await page.close();
  });
});

describe('layout', () => {
  it('reads unusable stored values as the defaults, and the chat handle resizes within 280-900 and stores it', async () => {
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await page.addInitScript(() => {
      if (sessionStorage.getItem('seeded')) return;
      sessionStorage.setItem('seeded', '1');
      localStorage.setItem('vrko_sidebar_open', '0');
      localStorage.setItem('vrko_chat_open', 'yes');
      localStorage.setItem('vrko_chat_width', '950');
    });
    await installPageBridge(page);
    await page.goto(inject('pageUrl') + '/');
    await page.getByTestId('agent-workspace').waitFor();
    const chat = page.getByTestId('chat-panel');
    const chatBox = async () => (await chat.boundingBox())!;
    expect(Math.round((await chatBox()).width)).toBe(400);
    expect(await page.getByTitle('New blank workbook (Ctrl+N)').count()).toBe(0);
    expect(await page.evaluate(() => ({ ...localStorage }))).toMatchObject({
      vrko_sidebar_open: '0',
      vrko_chat_open: '1',
      vrko_chat_width: '400',
    });

    // The handle straddles the chat column's edge, 3px into the grid area.
    await page.locator('#loading').waitFor({ state: 'detached' });
    const edge = (await chatBox()).x;
    expect(await page.evaluate((x) => document.elementFromPoint(x - 2, 400)?.getAttribute('title'), edge)).toBe('Drag to resize');
    const drag = async (dx: number) => {
      const start = (await chatBox()).x;
      await page.mouse.move(start, 400);
      await page.mouse.down();
      await page.mouse.move(start + dx, 400, { steps: 4 });
      await page.mouse.up();
    };
    await drag(-100);
    expect(Math.round((await chatBox()).width)).toBe(500);
    await drag(-1000);
    expect(Math.round((await chatBox()).width)).toBe(900);
    expect(await page.evaluate(() => localStorage.getItem('vrko_chat_width'))).toBe('900');
    expect(await page.evaluate(() => [document.body.style.cursor, document.body.style.userSelect])).toEqual(['', '']);

    await page.reload();
    await chat.waitFor();
    expect(Math.round((await chatBox()).width)).toBe(900);
    await page.close();
  });
});

describe('closing the window with unsaved changes', () => {
  const closeRequest = (page: Page) => fake(page, `f.emit('tabrelle://close-requested', null);`);

  it('lists one dirty tab with "Save"; Discard leaves it dirty and the window is never destroyed', async () => {
    const { page, logs } = await openWorkspace();
    await closeRequest(page);
    await page.waitForTimeout(200);
    expect(await page.getByRole('dialog').count()).toBe(0);

    await newBlankTab({ page, logs, errors: [] });
    await page.getByTestId('tab-dirty').waitFor();
    await closeRequest(page);
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();
    expect(await dialog.innerText()).toContain("There's one workbook with unsaved changes:");
    expect(await dialog.getByRole('button', { name: 'Save', exact: true }).count()).toBe(1);
    await dialog.getByRole('button', { name: 'Discard' }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    await untilLogged(logs, '[exit-guard] destroy failed:');
    expect(await page.getByTestId('tab-dirty').count()).toBe(1);
    await page.close();
  });

  it('Save All saves two tabs in order, stops at the first failure and closes when all are saved', async () => {
    const { page, logs } = await openWorkspace({ saveAnswers: [null, '/books/one.xlsx', '/books/two.xlsx'] });
    await newBlankTab({ page, logs, errors: [] });
    await newBlankTab({ page, logs, errors: [] });
    const names = await workbookTabs(page).evaluateAll((tabs) => tabs.map((t) => t.textContent ?? ''));
    await expect.poll(() => page.getByTestId('tab-dirty').count()).toBe(2);
    await closeRequest(page);
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();
    expect(await dialog.innerText()).toContain('There are 2 workbooks with unsaved changes:');
    const listed = await dialog.locator('li').allInnerTexts();
    expect(listed).toHaveLength(2);
    listed.forEach((file, i) => expect(names[i]).toContain(file));

    // The first location dialog is cancelled: the loop stops, the dialog stays.
    await dialog.getByRole('button', { name: 'Save All' }).click();
    await expect.poll(() => fake(page, `return f.callsOf('plugin:dialog|save').length;`)).toBe(1);
    await expect.poll(() => dialog.getByRole('button', { name: 'Save All' }).isEnabled()).toBe(true);
    expect(await page.getByTestId('tab-dirty').count()).toBe(2);

    await page.keyboard.press('Escape');
    await expect.poll(() => dialog.count()).toBe(0);
    await closeRequest(page);
    await dialog.getByRole('button', { name: 'Save All' }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    const proposed = await fake<{ defaultPath: string }[]>(page, `return f.callsOf('plugin:dialog|save');`);
    expect(proposed.slice(1).map((a) => a.defaultPath)).toEqual(listed);
    // The workbooks written; a slow machine may also have kept a recovery draft meanwhile.
    const written = await fake<string[]>(page, `return Object.keys(f.files).filter((k) => !k.endsWith('.tbsnap')).sort();`);
    expect(written).toEqual(['/books/one.xlsx', '/books/two.xlsx']);
    expect(await page.getByTestId('tab-dirty').count()).toBe(0);
    expect(await page.getByText('Saved', { exact: true }).count()).toBe(0);
    await page.close();
  });
});
