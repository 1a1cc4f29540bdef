import { describe, expect, it } from 'vitest';
import { gridRangeFromA1 } from './a1';
import { argbToHex, hexToArgb } from './colors';
import { cellValueToGrid } from './cellValue';
import { gridStyleFromFormat } from './cellStyle';
import { columnCharsFromPixels, columnPixelsFromChars, rowPixelsFromPoints, rowPointsFromPixels } from './units';

describe('gridRangeFromA1', () => {
  it.each([
    ['A1', { startRow: 0, endRow: 0, startColumn: 0, endColumn: 0 }],
    ['b2:a1', { startRow: 0, endRow: 1, startColumn: 0, endColumn: 1 }],
    [' AA10 : C3 ', { startRow: 2, endRow: 9, startColumn: 2, endColumn: 26 }],
    ['Z1:AZ2', { startRow: 0, endRow: 1, startColumn: 25, endColumn: 51 }],
    ['A1:B2:C3', null],
    ['1A', null],
    ['A', null],
    ['', null],
    ['Sheet1!A1', null],
  ])('%s', (text, expected) => {
    expect(gridRangeFromA1(text)).toEqual(expected);
  });
});

describe('colours', () => {
  it.each([
    ['FFFF0000', '#FF0000'],
    ['80ab12cd', '#AB12CD'],
    ['ab12cd', '#AB12CD'],
    ['#ab12cd', '##AB12CD'],
    ['12345', null],
    [undefined, null],
    [42, null],
  ])('argbToHex(%s)', (input, hex) => {
    expect(argbToHex(input)).toBe(hex);
  });

  it.each([
    ['#1a2b3c', 'FF1A2B3C'],
    ['1a2b3c', 'FF1A2B3C'],
    ['80FF0000', '80FF0000'],
    ['#80ff0000', '80FF0000'],
    ['#f00', 'FFFF0000'],
    ['#F00A', 'AAFF0000'],
    ['red', 'FFFF0000'],
    [' Yellow ', 'FFFFFF00'],
    ['rebeccapurple', 'FF663399'],
    ['rgb(255, 128, 0)', 'FFFF8000'],
    ['rgba(0 0 255 / 50%)', '800000FF'],
    ['hsl(120, 100%, 25%)', 'FF008000'],
    ['', null],
    ['#12', null],
    ['#12345', null],
    ['not a colour', null],
    ['rgb(1, 2)', null],
    ['transparent', null],
  ])('hexToArgb(%s)', (input, argb) => {
    expect(hexToArgb(input)).toBe(argb);
  });
});

describe('units', () => {
  it.each([
    [10, 75],
    [8.43, 64],
  ])('column of %s characters is %s px', (chars, px) => expect(columnPixelsFromChars(chars)).toBe(px));

  it('converts back without rounding, with a floor of one character', () => {
    expect(columnCharsFromPixels(75)).toBe(10);
    expect(columnCharsFromPixels(3)).toBe(1);
    expect(rowPixelsFromPoints(15)).toBe(20);
    expect(rowPointsFromPixels(20)).toBeCloseTo(15.0, 1);
  });
});

describe('cellValueToGrid', () => {
  it.each<[string, unknown, string | undefined, object]>([
    ['number', 5, undefined, { v: 5, t: 2 }],
    ['text that looks like a number stays text', '007', undefined, { v: '007', t: 1 }],
    ['boolean', false, undefined, { v: false, t: 3 }],
    ['null', null, undefined, {}],
    ['formula with result', { formula: 'A1*2', result: 10 }, 'A1*2', { f: '=A1*2', v: 10 }],
    ['formula with error result', { formula: '1/0', result: { error: '#DIV/0!' } }, '1/0', { f: '=1/0', v: '#DIV/0!' }],
    ['formula without result', { formula: 'NOW()' }, 'NOW()', { f: '=NOW()' }],
    ['shared formula translated', { sharedFormula: 'A1', result: 3 }, 'B2*2', { f: '=B2*2', v: 3 }],
    ['rich text', { richText: [{ text: 'Hel', font: { bold: true } }, { text: 'lo' }] }, undefined, { v: 'Hello', t: 1 }],
    ['hyperlink with text', { text: 'Site', hyperlink: 'https://example.com' }, undefined, { v: 'Site', t: 1 }],
    ['hyperlink without text', { hyperlink: 'https://example.com' }, undefined, { v: 'https://example.com', t: 1 }],
    ['hyperlink with rich text', { text: { richText: [{ text: 'A' }, { text: 'B' }] }, hyperlink: 'h' }, undefined, { v: 'AB', t: 1 }],
    ['error value', { error: '#N/A' }, undefined, { v: '#N/A' }],
    ['date, as its serial number', new Date(Date.UTC(2024, 0, 15)), undefined, { v: 45306, t: 2 }],
    ['date and time', new Date(Date.UTC(2024, 0, 15, 12)), undefined, { v: 45306.5, t: 2 }],
    ['formula with date result', { formula: 'A1+1', result: new Date(Date.UTC(2024, 0, 16)) }, 'A1+1', { f: '=A1+1', v: 45307 }],
    ['other record', { odd: 1 }, undefined, { v: '{"odd":1}', t: 1 }],
  ])('%s', (_name, value, formula, expected) => {
    expect(cellValueToGrid(value as never, formula)).toEqual(expected);
  });
});

describe('gridStyleFromFormat', () => {
  it('maps every format key to the grid style record', () => {
    expect(
      gridStyleFromFormat(
        {
          bold: true,
          italic: true,
          underline: true,
          strike: true,
          font_size: 14,
          font_family: 'Arial',
          font_color: '#112233',
          horizontal_align: 'center',
          vertical_align: 'bottom',
          number_format: '0.00%',
          wrap_text: true,
        },
        '#FF0000',
        { top: { style: 'thick', color: '#00FF00' }, left: { style: 'weird', color: null } },
      ),
    ).toEqual({
      bg: { rgb: '#FF0000' },
      cl: { rgb: '#112233' },
      bl: 1,
      it: 1,
      ul: { s: 1 },
      st: { s: 1 },
      fs: 14,
      ff: 'Arial',
      ht: 2,
      vt: 3,
      n: { pattern: '0.00%' },
      tb: 2,
      bd: { t: { s: 13, cl: { rgb: '#00FF00' } }, l: { s: 1, cl: { rgb: '#000000' } } },
    });
  });

  it.each([
    ['thick', 13], ['double', 7], ['medium', 8], ['dashed', 4], ['dotted', 3], ['hair', 2], ['thin', 1], ['mediumDashDot', 1],
  ])('border %s is code %i', (style, code) => {
    expect(gridStyleFromFormat({}, null, { bottom: { style, color: null } })!.bd!.b!.s).toBe(code);
  });

  it('imports an indent as left padding only, never as text direction', () => {
    for (const indent of [1, 2, 3]) {
      const s = gridStyleFromFormat({ indent }, null, null)!;
      expect(s).toEqual({ pd: { l: indent * 8 } });
      expect('td' in s).toBe(false);
    }
  });

  it('gives null when nothing applies', () => {
    expect(gridStyleFromFormat({}, null, null)).toBeNull();
  });
});
