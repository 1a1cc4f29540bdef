import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ToolResultContent } from '../commands/agent';
import type { TabAction } from '../workbook/tabState';
import { columnLetters } from './a1';
import { blocksOf } from './cellWrites';
import { ToolCallQueue } from './toolCallQueue';
import { executeToolCall, STOPPED_ANSWER, type ToolExecutionContext, type TouchedCell } from './toolExecutor';
import { createFakeGrid, type FakeGrid } from './testing/fakeGrid';

beforeEach(() => vi.spyOn(console, 'warn').mockImplementation(() => {}));
afterEach(() => vi.restoreAllMocks());

function setup(grid: FakeGrid | null = createFakeGrid(['Sheet1'], 100, 26)) {
  const actions: TabAction[] = [];
  const answers: ToolResultContent[] = [];
  const answeredIds: string[] = [];
  const touchedCells = new Map<string, TouchedCell[]>([['b', []]]);
  const stopped = new Set<string>();
  // Calls waiting behind the running one, as the tab's queue counts them.
  const queue = { waiting: 0 };
  const ctx: ToolExecutionContext = {
    gridOf: () => grid,
    dispatch: (a: TabAction) => void actions.push(a),
    touchedCells,
    sendToolResult: async (id: string, content: ToolResultContent) => {
      answeredIds.push(id);
      answers.push(content);
    },
    waitForPaint: async (_tab, calculation) => grid?.whenSettled({ calculation }),
    moreCallsQueued: () => queue.waiting > 0,
    isStopped: (batchId) => stopped.has(batchId),
    runs: new Map(),
  };
  let n = 0;
  const run = (name: string, input: object, id = `u${++n}`) =>
    executeToolCall({ tab_id: 't', batch_id: 'b', tool_use_id: id, name, input: input as Record<string, unknown> }, ctx);
  /** Runs the calls as one burst: each but the last has more calls waiting behind it. */
  const burst = async (calls: [string, object][]) => {
    queue.waiting = calls.length;
    for (const [name, input] of calls) {
      queue.waiting--;
      await run(name, input);
    }
  };
  const recorded = () => actions.flatMap((a) => (a.type === 'batch_append_mutations' ? a.mutations : []));
  const statuses = () => actions.flatMap((a) => (a.type === 'set_status' ? [a.message] : []));
  return { grid, ctx, actions, answers, answeredIds, touchedCells, stopped, run, burst, recorded, statuses };
}

describe('executeToolCall', () => {
  it('read_range answers the filled cells of the first 500 and says when it cut', async () => {
    const s = setup(createFakeGrid(['Sheet1'], 100, 26));
    s.grid!.put('Sheet1', 0, 0, 1);
    s.grid!.put('Sheet1', 3, 1, null, '=A1');
    s.grid!.put('Sheet1', 19, 9, 'x');
    s.grid!.put('Sheet1', 29, 9, 'beyond 500');
    await s.run('read_range', { sheet: 'Sheet1', range: 'A1:T30' });
    await s.run('read_range', { sheet: 'Sheet1', range: 'C5' });
    await s.run('read_range', { sheet: 'Sheet1', range: 'nonsense' });
    await s.run('read_range', { sheet: 'Sheet1', range: 'A1:XFD1048576' });
    expect(s.answers).toEqual([
      {
        sheet: 'Sheet1',
        range: 'A1:T30',
        cells: [
          { cell: 'A1', value: 1, formula: null },
          { cell: 'B4', value: null, formula: '=A1' },
          { cell: 'J20', value: 'x', formula: null },
        ],
        truncated: true,
      },
      { sheet: 'Sheet1', range: 'C5', cells: [], truncated: false },
      { sheet: 'Sheet1', range: 'nonsense', cells: [], truncated: false },
      // Read row by row without listing the range; the first cell beyond the sheet stops it.
      { error: 'read_range failed: Cell (0, 26) is outside the sheet (100 rows, 26 columns)' },
    ]);
  });

  it('set_range of 250 values is one grid write and answers the first 200 cells', async () => {
    const s = setup();
    const values = Array.from({ length: 25 }, (_, r) => Array.from({ length: 10 }, (_, c) => r * 10 + c));
    await s.run('set_range', { sheet: 'Sheet1', top_left: 'B2', values });
    expect(s.grid!.writes).toEqual(['write Sheet1 250 cells']);
    // The old state and the answer are read as one rectangle each.
    expect(s.grid!.reads).toEqual(['getCells Sheet1 1,1:25,10', 'getCells Sheet1 1,1:20,10']);
    const answer = s.answers[0] as { cells: { cell: string; value: unknown }[] };
    expect(answer.cells).toHaveLength(200);
    expect(answer.cells[0]).toEqual({ cell: 'B2', value: 0, formula: null });
    expect(answer.cells[199]).toEqual({ cell: 'K21', value: 199, formula: null });
    expect(s.statuses()).toEqual(['Writing… (250 cells)']);
  });

  it('a burst of queued calls is one grid write once its last call has run, then answers every call', async () => {
    const s = setup();
    await s.burst([
      ['set_range', { sheet: 'Sheet1', top_left: 'A1', values: [[1, 2]] }],
      ['set_range', { sheet: 'Sheet1', top_left: 'A2', values: [[3, 4]] }],
      ['set_range', { sheet: 'Sheet1', top_left: 'A3', values: [[5, 6]] }],
    ]);
    expect(s.grid!.writes).toEqual(['write Sheet1 6 cells']);
    expect(s.answeredIds).toEqual(['u1', 'u2', 'u3']);
    expect(s.answers[2]).toEqual({ cells: [{ cell: 'A3', value: 5, formula: null }, { cell: 'B3', value: 6, formula: null }] });
  });

  it.each<[string, [string, object][], unknown]>([
    [
      'a plain value under a formula reads the recalculated result',
      [
        ['set_cell', { sheet: 'Sheet1', cell: 'B1', value: 5 }],
        ['read_range', { sheet: 'Sheet1', range: 'A1:B1' }],
      ],
      [{ cell: 'A1', value: 10, formula: '=B1*2' }, { cell: 'B1', value: 5, formula: null }],
    ],
    [
      'a formula written in the burst reads its result',
      [
        ['set_cell', { sheet: 'Sheet1', cell: 'C1', formula: 'A1+1' }],
        ['read_range', { sheet: 'Sheet1', range: 'C1' }],
      ],
      [{ cell: 'C1', value: 5, formula: '=A1+1' }],
    ],
    [
      'a cleared input reads the formula over an empty cell',
      [
        ['clear_range', { sheet: 'Sheet1', range: 'B1' }],
        ['read_range', { sheet: 'Sheet1', range: 'A1' }],
      ],
      [{ cell: 'A1', value: 0, formula: '=B1*2' }],
    ],
    [
      'a format alone needs no recalculation and reads the value',
      [
        ['set_format', { sheet: 'Sheet1', range: 'B1', format: { bold: true } }],
        ['read_range', { sheet: 'Sheet1', range: 'A1' }],
      ],
      [{ cell: 'A1', value: 4, formula: '=B1*2' }],
    ],
  ])('a read behind held writes sees them: %s', async (_label, calls, cells) => {
    const s = setup();
    s.grid!.put('Sheet1', 0, 0, 4, '=B1*2');
    s.grid!.put('Sheet1', 0, 1, 2);
    await s.burst(calls);
    expect(s.answers.at(-1)).toMatchObject({ cells });
  });

  it('answers go out in call order, also for ignored, failed and stopped calls between held writes', async () => {
    const s = setup(createFakeGrid(['Sheet1'], 10, 5));
    // The person stops the batch after its second edit.
    s.ctx.isStopped = () => s.recorded().length >= 2;
    await s.burst([
      ['set_cell', { sheet: 'Sheet1', cell: 'A1', value: 1 }],
      ['set_cell', { sheet: 'Sheet1' }],
      ['set_cell', { sheet: 'Sheet1', cell: 'Z99', value: 1 }],
      ['set_cell', { sheet: 'Sheet1', cell: 'A2', value: 2 }],
      ['set_cell', { sheet: 'Sheet1', cell: 'A3', value: 3 }],
    ]);
    expect(s.answeredIds).toEqual(['u1', 'u2', 'u3', 'u4', 'u5']);
    expect(s.answers).toEqual([
      { cells: [{ cell: 'A1', value: 1, formula: null }] },
      { error: 'bad set_cell args: {"sheet":"Sheet1"}' },
      { error: 'set_cell failed: Cell (98, 25) is outside the sheet (10 rows, 5 columns)' },
      { cells: [{ cell: 'A2', value: 2, formula: null }] },
      { error: STOPPED_ANSWER },
    ]);
    // The stopped call reached neither the grid nor the batch.
    expect(s.grid!.value('Sheet1', 'A3')).toBeUndefined();
    expect(s.recorded()).toHaveLength(2);
  });

  it('a set_range of empty texts records nothing and still reports the count so far', async () => {
    const s = setup();
    s.touchedCells.get('b')!.push({ sheet: 'Sheet1', row: 0, col: 0 });
    await s.run('set_range', { sheet: 'Sheet1', top_left: 'A1', values: [['', ''], ['']] });
    expect(s.recorded()).toEqual([]);
    expect(s.answers).toEqual([{ cells: [] }]);
    expect(s.statuses()).toEqual(['Writing… (1 cells)']);
  });

  it('set_format reads every old format before writing and touches every cell', async () => {
    const s = setup();
    s.grid!.setCellFormat('Sheet1', 1, 1, { bold: true });
    s.grid!.writes.length = 0;
    await s.run('set_format', { sheet: 'Sheet1', range: 'A1:B2', format: { italic: true } });
    expect(s.grid!.writes).toEqual(['setRangeFormat Sheet1 0,0:1,1']);
    expect(s.recorded()[0]).toMatchObject({
      old_format: [
        { row: 0, col: 0, format: {} },
        { row: 0, col: 1, format: {} },
        { row: 1, col: 0, format: {} },
        { row: 1, col: 1, format: { bold: true } },
      ],
    });
    expect(s.touchedCells.get('b')).toHaveLength(4);
    expect((s.answers[0] as { cells: unknown[] }).cells).toHaveLength(4);
  });

  it('answers an error for a call that cannot be applied, keeping earlier edits', async () => {
    const s = setup(createFakeGrid(['Sheet1'], 10, 5));
    await s.run('set_cell', { sheet: 'Sheet1', cell: 'Z99', value: 1 });
    await s.run('set_range', { sheet: 'Nope', top_left: 'A1', values: [[1]] });
    await s.run('set_cell', { sheet: 'Sheet1', cell: 'A1', value: '=1+' });
    await s.run('merge_cells', { sheet: 'Sheet1', range: 'A1:B2' });
    expect(s.answers).toEqual([
      { error: 'set_cell failed: Cell (98, 25) is outside the sheet (10 rows, 5 columns)' },
      { error: 'sheet not found: Nope' },
      // Written as a formula: the answer waits for its result, here an error the model can act on.
      { cells: [{ cell: 'A1', value: '#VALUE!', formula: '=1+' }] },
      { cells: [] },
    ]);
    expect(s.grid!.value('Sheet1', 'A1')).toBe('#VALUE!');
    expect(s.recorded().map((m) => m.type)).toEqual(['set_cell', 'merge_cells']);
  });

  it('an ignored call answers its reason; done and fetch_web answer nothing', async () => {
    const s = setup();
    await s.run('set_cell', { sheet: 'Sheet1' });
    await s.run('done', { justification: 'ok' });
    await s.run('fetch_web', { urls: ['https://a.example'] });
    expect(s.answers).toEqual([{ error: 'bad set_cell args: {"sheet":"Sheet1"}' }]);
    expect(s.statuses()).toEqual(['Fetching 1 page…']);
  });

  it('without a grid the edit is recorded with empty old state and answered with empty cells', async () => {
    const s = setup(null);
    await s.run('set_cell', { sheet: 'Sheet1', cell: 'C3', value: 5 });
    expect(s.recorded()).toEqual([
      { type: 'set_cell', address: { sheet: 'Sheet1', row: 2, col: 2 }, old_value: null, new_value: 5, new_formula: null, old_formula: null },
    ]);
    expect(s.answers).toEqual([{ cells: [{ cell: 'C3', value: null, formula: null }] }]);
  });

  it('a refused sheet creation leaves no mutation', async () => {
    const s = setup();
    await s.run('create_sheet', { name: 'Sheet1' });
    await s.run('create_sheet', { name: 'New', tab_color: '#f00' });
    expect(s.recorded()).toEqual([{ type: 'create_sheet', name: 'New', tab_color: '#f00' }]);
  });
});

describe('blocksOf', () => {
  const cells = (list: [number, number][]) => list.map(([row, col]) => ({ row, col, value: `${row},${col}` }));
  it.each([
    ['a dense block is one rectangle', cells([[0, 0], [0, 1], [1, 0], [1, 1]]), [[0, 0, 2, 2]]],
    ['a hole splits the row', cells([[0, 0], [0, 2]]), [[0, 0, 1, 1], [0, 2, 1, 1]]],
    ['ragged rows stack where they match', cells([[0, 0], [0, 1], [1, 0], [2, 0], [2, 1]]), [[0, 0, 1, 2], [1, 0, 1, 1], [2, 0, 1, 2]]],
    ['rows out of order are sorted', cells([[1, 0], [0, 0]]), [[0, 0, 2, 1]]],
  ])('%s', (_label, writes, expected) => {
    expect(blocksOf(writes).map((b) => [b.startRow, b.startCol, b.rows.length, b.rows[0].length])).toEqual(expected);
  });

  it('a later write of the same cell wins', () => {
    expect(blocksOf([{ row: 0, col: 0, value: 1 }, { row: 0, col: 0, value: 2 }])[0].rows).toEqual([[2]]);
  });
});

describe('executeToolCall: hostile calls', () => {
  const listed = (n: number, step = 1) => Array.from({ length: n }, (_, i) => 1 + i * step).join(',');
  it.each([
    ['insert_rows', { sheet: 'Sheet1', before: 1, count: 1e9 }, 'insert_rows: 1000000000 rows in one call; at most 500 per call'],
    ['delete_rows', { sheet: 'Sheet1', start: 1, count: 2 ** 53 + 1 }, 'delete_rows: 9007199254740992 rows in one call; at most 500 per call'],
    ['insert_columns', { sheet: 'Sheet1', before: 'A', count: 1e5 }, 'insert_columns: 100000 columns in one call; at most 20 per call'],
    ['delete_columns', { sheet: 'Sheet1', start: 'B', count: '1e300' }, 'delete_columns: 1e+300 columns in one call; at most 20 per call'],
    ['insert_rows', { sheet: 'Sheet1', before: 1e12 }, 'insert_rows: bad args {"sheet":"Sheet1","before":1000000000000}'],
    ['insert_columns', { sheet: 'Sheet1', before: 'ZZZZ' }, 'insert_columns: bad args {"sheet":"Sheet1","before":"ZZZZ"}'],
    ['hide_rows', { sheet: 'Sheet1', rows: listed(5_000) }, 'hide_rows: 5000 rows in one call; at most 1000 per call'],
    ['show_columns', { sheet: 'Sheet1', columns: Array(1001).fill('A').join(',') }, 'show_columns: 1001 columns in one call; at most 1000 per call'],
    ['hide_rows', { sheet: 'Sheet1', rows: listed(11, 2) }, 'hide_rows: the rows form 11 groups of neighbours; at most 10 per call'],
    ['set_column_width', { sheet: 'Sheet1', columns: Array.from({ length: 11 }, (_, i) => columnLetters(2 * i)).join(','), width: 80 }, 'set_column_width: the columns form 11 groups of neighbours; at most 10 per call'],
    ['set_row_height', { sheet: 'Sheet1', operations: Array(3).fill({ rows: listed(400), height: 20 }) }, 'set_row_height: 1200 rows in one call; at most 1000 per call'],
    ['set_column_width', { sheet: 'Sheet1', columns: Array(1500).fill('C').join(','), width: 80 }, 'set_column_width: 1500 columns in one call; at most 1000 per call'],
    ['rename_sheet', { old_name: 'Sheet1', new_name: 'a/b:c*?[]' }, 'rename_sheet: the name contains "/"; a sheet name cannot contain any of \\ / ? * [ ] :'],
    ['create_sheet', { name: 'x'.repeat(5000) }, 'create_sheet: the name is 5000 characters long; at most 31'],
    ['create_sheet', { name: "'quoted" }, 'create_sheet: a sheet name cannot begin or end with an apostrophe'],
    ['create_sheet', { name: 'history' }, 'create_sheet: "History" is reserved by spreadsheet programs'],
    ['create_sheet', { name: 'sheet1' }, 'create_sheet: a sheet named "Sheet1" already exists; sheet names must differ in more than letter case'],
    ['rename_sheet', { old_name: 'Sheet1', new_name: 'DATA' }, 'rename_sheet: a sheet named "Data" already exists; sheet names must differ in more than letter case'],
  ])('%s is refused with a reason and leaves the grid alone', async (name, input, reason) => {
    const s = setup(createFakeGrid(['Sheet1', 'Data'], 100, 26));
    await s.run(name, input);
    expect(s.answers).toEqual([{ error: reason }]);
    expect(s.grid!.writes).toEqual([]);
    expect(s.recorded()).toEqual([]);
  });

  it.each([
    ['Été', 'été'],
    ['İSTANBUL', 'istanbul'],
  ])('a sheet named %s is taken when %s exists, as the native loop folds letter case', async (wanted, existing) => {
    const s = setup(createFakeGrid([existing], 100, 26));
    await s.run('create_sheet', { name: wanted });
    expect(s.answers).toEqual([{ error: `create_sheet: a sheet named "${existing}" already exists; sheet names must differ in more than letter case` }]);
  });

  it('a sheet may be renamed to its own name in other letters', async () => {
    const s = setup(createFakeGrid(['Sheet1'], 100, 26));
    await s.run('rename_sheet', { old_name: 'Sheet1', new_name: 'SHEET1' });
    expect(s.grid!.writes).toEqual(['renameSheet Sheet1']);
  });

  it.each([
    ['values, read back as written, without a paint', 'set_range', { sheet: 'Sheet1', top_left: 'A1', values: [[1, 'x']] }, ['answer']],
    ['a formula after the recalculation', 'set_cell', { sheet: 'Sheet1', cell: 'A1', formula: '1+1' }, ['paint calculation=true', 'answer']],
    ['a value written as a formula after the recalculation', 'set_cell', { sheet: 'Sheet1', cell: 'A1', value: '=1+1' }, ['paint calculation=true', 'answer']],
    ['formulas in a range after the recalculation', 'set_range', { sheet: 'Sheet1', top_left: 'A1', values: [[1, '=A1*2']] }, ['paint calculation=true', 'answer']],
    ['a structural change once the grid has drawn it', 'hide_rows', { sheet: 'Sheet1', rows: listed(500) }, ['paint calculation=false', 'answer']],
  ])('an answer gives %s', async (_what, name, input, expected) => {
    const s = setup();
    const order: string[] = [];
    const ctx = {
      ...s.ctx,
      waitForPaint: async (_tab: string, calculation: boolean) => void order.push(`paint calculation=${calculation}`),
      sendToolResult: async () => void order.push('answer'),
    };
    await executeToolCall({ tab_id: 't', batch_id: 'b', tool_use_id: 'u', name, input }, ctx);
    expect(order).toEqual(expected);
  });
});

describe('ToolCallQueue', () => {
  it('runs one tab strictly in order, other tabs in between, and survives failures', async () => {
    const queue = new ToolCallQueue();
    const log: string[] = [];
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    void queue.enqueue('a', async () => {
      log.push('a1 start');
      await gate;
      log.push('a1 end');
      throw new Error('boom');
    });
    void queue.enqueue('a', () => log.push('a2'));
    const b = queue.enqueue('b', () => log.push('b1'));
    expect(queue.toolCallsInFlight).toBe(3);
    await b;
    expect(log).toEqual(['a1 start', 'b1']);
    release();
    await queue.enqueue('a', () => log.push('a3'));
    expect(log).toEqual(['a1 start', 'b1', 'a1 end', 'a2', 'a3']);
    expect(queue.toolCallsInFlight).toBe(0);
  });

  it('lets the page take its turn once a stretch of tasks has run 40 ms, the waiting task still queued', async () => {
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => clock);
    const turns: (() => void)[] = [];
    const queue = new ToolCallQueue(undefined, () => new Promise<void>((r) => turns.push(r)));
    const log: string[] = [];
    const tasks = ['t1', 't2', 't3'].map((name) => queue.enqueue('a', () => void (log.push(name), (clock += 30))));
    await vi.waitFor(() => expect(log).toEqual(['t1', 't2']));
    await new Promise((r) => setTimeout(r, 10));
    expect(log).toEqual(['t1', 't2']);
    expect(queue.toolCallsInFlight).toBe(1);
    for (const turn of turns.splice(0)) turn();
    await Promise.all(tasks);
    expect(log).toEqual(['t1', 't2', 't3']);
  });
});
