import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { describe, expect, it, vi } from 'vitest';
import { isNumberAsTextMarkModule, rememberingMarkModule, type MarkKit } from './numberAsTextMark';

const STRING = 1;
const NUMBER = 2;
const FORCE_STRING = 4;

function fakeKit() {
  const parse = vi.fn((text: string) => (/^\d+%$/.test(text) ? { v: Number(text.slice(0, -1)) / 100 } : null));
  const kit: MarkKit = {
    INTERCEPTOR_POINT: { CELL_CONTENT: 'cell-content' },
    InterceptorEffectEnum: { Style: 'style' },
    CellValueType: { STRING, FORCE_STRING },
    isRealNum: (v) => (typeof v === 'number' ? true : typeof v === 'string' && v.trim() !== '' && !isNaN(Number(v))),
    getNumfmtParseValueFilter: parse,
    isTextFormat: (pattern) => pattern === '@',
  };
  return { kit, parse };
}

/** Stands in for the kit's module: the same fields, set before its interceptor is installed. */
function kitModule(disabled = false) {
  const installed: { point: unknown; handler: (cell: any, pos: any, next: (c: any) => any) => any }[] = [];
  class KitMark {
    _sheetSkeletonManagerService = { getCurrentParam: () => ({ skeleton: {} }) };
    _sheetInterceptorService = { intercept: (point: unknown, interceptor: any) => installed.push({ point, handler: interceptor.handler }) };
    _configService = { getConfig: () => ({ disableForceStringMark: disabled }) };
    disposeWithMe() {}
    constructor() {
      this._initViewModelIntercept();
    }
    _initViewModelIntercept() {
      // disableForceStringMark: the kit's own interceptor would go here.
      throw new Error('the kit module itself ran');
    }
  }
  return { KitMark, installed };
}

const styles = { get: (id: unknown) => (id === 'text' ? { n: { pattern: '@' } } : null) };
const pos = (raw: object) => ({ rawData: raw, workbook: { getStyles: () => styles } });

describe('the number-as-text mark', () => {
  it("finds exactly one of the kit's render modules by the option it reads", () => {
    // The kit's own code: a new kit version that moves the mark elsewhere fails here.
    const entry = createRequire(import.meta.url).resolve('@univerjs/sheets-ui');
    const source = readFileSync(entry.replace(/lib\/.*$/, 'lib/es/index.js'), 'utf8');
    const classes = source.split(/\n(?=let \w+ = class )/).filter((part) => part.startsWith('let '));
    const marks = classes.filter((part) => part.includes('disableForceStringMark') && part.includes('_initViewModelIntercept'));
    expect(marks).toHaveLength(1);
    expect(marks[0]).toMatch(/^let ForceStringRenderController = class/);
    expect(source).toContain('[ForceStringRenderController]');
  });

  it('tells the mark module from others', () => {
    expect(isNumberAsTextMarkModule(kitModule().KitMark)).toBe(true);
    expect(isNumberAsTextMarkModule(class Other { _initViewModelIntercept() {} })).toBe(false);
    expect(isNumberAsTextMarkModule(undefined)).toBe(false);
  });

  it("marks the kit's cases and parses each distinct text once, however often the cell is drawn", () => {
    const { kit, parse } = fakeKit();
    const { KitMark, installed } = kitModule();
    const Mark = rememberingMarkModule(KitMark as never, kit);
    new (Mark as any)();
    expect(installed).toHaveLength(1);
    const { point, handler } = installed[0];
    expect(point).toBe('cell-content');
    const marked = (raw: Record<string, unknown>) => Boolean(handler(raw, pos(raw), (c) => c)?.markers?.tl);
    const cases: [Record<string, unknown>, boolean][] = [
      [{ v: '123', t: STRING }, true],
      [{ v: ' 1.5 ', t: FORCE_STRING }, true],
      [{ v: '20%', t: STRING }, true],
      [{ v: 'abc', t: STRING }, false],
      [{ v: '123', t: NUMBER }, false],
      [{ v: 123, t: NUMBER }, false],
      [{ v: '123', t: STRING, s: 'text' }, false],
      [{ v: '', t: STRING }, false],
      [{ v: null, t: STRING }, false],
    ];
    for (let frame = 0; frame < 3; frame++) {
      for (const [raw, expected] of cases) expect(marked(raw), JSON.stringify(raw)).toBe(expected);
    }
    // '20%', 'abc' and '' reach the parser, once each.
    expect(parse).toHaveBeenCalledTimes(3);
    // The cell the kit keeps is never changed.
    const raw = { v: '7', t: STRING };
    handler(raw, pos(raw), (c) => c);
    expect(raw).toEqual({ v: '7', t: STRING });
  });

  it('marks nothing when the option turns the mark off', () => {
    const { kit } = fakeKit();
    const { KitMark, installed } = kitModule(true);
    new (rememberingMarkModule(KitMark as never, kit) as any)();
    const raw = { v: '123', t: STRING };
    expect(installed[0].handler(raw, pos(raw), (c) => c)).toBe(raw);
  });
});
