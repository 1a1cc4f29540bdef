import { afterEach, describe, expect, it, vi } from 'vitest';
import type { GridCell, WorkbookSnapshot } from '../grid/snapshot';
import { scalarOfCell } from '../grid/cellValues';
import { exportXlsx } from './exportXlsx';
import { readBack, xlsxBytes } from './helpers.test-util';
import { openWorkbook } from './openWorkbook';
import { readWorkbook, recordForPage, type ReaderMessage, type ReadRequest } from './readWorkbook';
import { cellKey, packBaseline, unpackBaseline } from './save/baseline';

// A reader worker run in this thread: its messages reach the page as copies,
// as a worker's do; the baseline is held back until the test lets it go.
class HeldBackReader {
  static last: HeldBackReader;
  onmessage: ((event: { data: ReaderMessage }) => void) | null = null;
  onerror: ((event: { message: string; preventDefault(): void }) => void) | null = null;
  onmessageerror: (() => void) | null = null;
  terminated = false;
  private baseline: ReaderMessage | null = null;

  constructor() {
    HeldBackReader.last = this;
  }
  postMessage(request: ReadRequest) {
    void readWorkbook(request.source, (message) => {
      const copy = structuredClone(message);
      if (copy.kind === 'baseline') this.baseline = copy;
      else setTimeout(() => this.onmessage?.({ data: copy }));
    });
  }
  handOverBaseline() {
    this.onmessage?.({ data: this.baseline! });
  }
  stop() {
    this.onerror?.({ message: 'out of memory', preventDefault() {} });
  }
  terminate() {
    this.terminated = true;
  }
}

const book = () =>
  xlsxBytes((wb) => {
    const ws = wb.addWorksheet('S');
    ws.getCell('A1').value = 1;
    ws.getCell('B1').value = 'keep';
    ws.getCell('A2').value = { formula: 'A1*2', result: 2 } as never;
  });

const settled = async (promise: Promise<unknown>) => {
  let done = false;
  void promise.then(
    () => (done = true),
    () => (done = true),
  );
  await new Promise((r) => setTimeout(r, 20));
  return done;
};

describe('opening through a reader worker', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('hands the grid the workbook before its baseline; a save waits for the baseline and saves the grid`s changes', async () => {
    vi.stubGlobal('Worker', HeldBackReader);
    const { univerData, base } = await openWorkbook(await book());
    const reader = HeldBackReader.last;
    expect(reader.terminated).toBe(false);
    // The grid changes its record meanwhile: the baseline is still the file's.
    univerData.sheets.sheet_S.cellData![0][0] = { v: 99 };
    univerData.sheets.sheet_S.cellData![0][1] = { v: 'changed' };
    const saving = exportXlsx(univerData, base);
    expect(await settled(saving)).toBe(false);
    reader.handOverBaseline();
    const ws = (await readBack(await saving)).getWorksheet('S')!;
    expect(ws.getCell('A1').value).toBe(99);
    expect(ws.getCell('B1').value).toBe('changed');
    expect(ws.getCell('A2').value).toEqual({ formula: 'A1*2', result: 2 });
    expect(reader.terminated).toBe(true);
  });

  it('tells the names of the sheets the grid will show before it hands over the cells', async () => {
    vi.stubGlobal('Worker', HeldBackReader);
    const bytes = await xlsxBytes((wb) => {
      wb.addWorksheet('Profile of Class').getCell('A1').value = 1;
      wb.addWorksheet('Kept out').state = 'hidden';
      wb.addWorksheet('Job Source').getCell('B2').value = 'x';
    });
    const heard: string[][] = [];
    let openedWhenHeard: boolean | null = null;
    let opened = false;
    const opening = openWorkbook(bytes, (names) => {
      heard.push(names);
      openedWhenHeard = opened;
    });
    const { univerData } = await opening.then((result) => ((opened = true), result));
    expect(heard).toEqual([['Profile of Class', 'Job Source']]);
    expect(openedWhenHeard).toBe(false);
    expect(Object.keys(univerData.sheets)).toHaveLength(3);
  });

  it('fails the save with a reason when the reader stops before its baseline, and on every later save', async () => {
    vi.stubGlobal('Worker', HeldBackReader);
    const { univerData, base } = await openWorkbook(await book());
    const saving = exportXlsx(univerData, base);
    HeldBackReader.last.stop();
    await expect(saving).rejects.toThrow(/cannot be saved over its file: its reader stopped \(out of memory\)/);
    await expect(exportXlsx(univerData, base)).rejects.toThrow(/reader stopped/);
    expect(HeldBackReader.last.terminated).toBe(true);
  });
});

describe('the reader', () => {
  it('tells the page when it cannot hand the workbook over, instead of leaving it waiting', async () => {
    const posted: ReaderMessage[] = [];
    await readWorkbook(await book(), (message) => {
      if (message.kind === 'read') throw new Error('could not be cloned');
      posted.push(message);
    });
    expect(posted).toEqual([
      { kind: 'sheets', names: ['S'] },
      { kind: 'failed', refused: false, message: 'could not be cloned' },
    ]);
  });
});

describe('packed baseline', () => {
  it('unpacks to each cell`s value and formula as the import gave them, in row-major order', () => {
    const cells = {
      0: { 0: { v: 1.5 }, 1: { v: -0 }, 2: { v: Number.NaN }, 5: { v: '' }, 7: { v: 'ünï 😀 text' } },
      1: { 0: { v: 1, t: 3 }, 1: { v: false }, 2: { v: 'TRUE', t: 3 }, 3: {}, 4: { v: null, f: '=A1' } },
      1048575: { 16383: { f: '=SUM(A1:B2)', v: 'x' }, 2: { f: '=1', v: 7 } },
    } as Record<number, Record<number, GridCell>>;
    const snapshot = {
      id: 'wb',
      sheetOrder: ['a', 'b'],
      sheets: { a: { id: 'a', name: 'A', cellData: cells }, b: { id: 'b', name: 'Empty' } },
    } as unknown as WorkbookSnapshot;
    const expected = new Map<number, { value: unknown; formula: string }>();
    for (const [r, row] of Object.entries(cells)) {
      for (const [c, cell] of Object.entries(row)) expected.set(cellKey(+r, +c), { value: scalarOfCell(cell), formula: cell.f ?? '' });
    }
    const baseline = unpackBaseline(structuredClone(packBaseline(snapshot)));
    expect([...baseline.keys()]).toEqual(['A', 'Empty']);
    expect([...baseline.get('A')!.entries()]).toEqual([...expected.entries()]);
    expect(Object.is(baseline.get('A')!.get(cellKey(0, 1))!.value, -0)).toBe(true);
    expect(baseline.get('Empty')!.size).toBe(0);
  });
});

describe('the record handed from the reader to the page', () => {
  const record = (v: unknown, s?: unknown) =>
    ({ id: 'wb', sheetOrder: ['a'], sheets: { a: { id: 'a', name: 'A', cellData: { 0: { 0: { v: 1 }, 1: { v, s } } } } } }) as unknown as WorkbookSnapshot;

  it.each([
    ['a text', 'x', { bl: 1 }],
    ['a number', 2.5, { fs: 11 }],
    ['a boolean', true, undefined],
  ])('goes as JSON text that gives back the same record: %s', (_, v, s) => {
    const sent = recordForPage(record(v, s));
    expect(typeof sent).toBe('string');
    expect(JSON.parse(sent as string)).toEqual(record(v, s));
  });

  it.each([
    ['NaN', Number.NaN, undefined],
    ['-0', -0, undefined],
    ['an infinity in a style', 1, { fs: Infinity }],
  ])('goes as the record itself where JSON would change a value: %s', (_, v, s) => {
    const sent = recordForPage(record(v, s));
    expect(typeof sent).toBe('object');
  });
});
