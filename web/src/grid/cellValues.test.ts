import { describe, expect, it } from 'vitest';
import { isDateFormat, snapshotValueAsData, valueAsData } from './cellValues';

describe('date formats', () => {
  it.each([
    ['yyyy-mm-dd', true],
    ['dd/mm/yyyy hh:mm', true],
    ['h:mm AM/PM', true],
    ['[h]:mm:ss', true],
    ['[$-409]mmmm d, yyyy', true],
    ['General', false],
    ['0.00%', false],
    ['#,##0 "days"', false],
    ['[Red]0.00', false],
    ['', false],
    [undefined, false],
  ])('%s is a date format: %s', (pattern, date) => {
    expect(isDateFormat(pattern)).toBe(date);
  });
});

describe('values as data', () => {
  it.each([
    ['a date', 45306, 'yyyy-mm-dd', '2024-01-15T00:00:00.000Z'],
    ['a date and time', 45306.5625, 'yyyy-mm-dd hh:mm', '2024-01-15T13:30:00.000Z'],
    ['a time of day', 0.34375, 'hh:mm', '1899-12-30T08:15:00.000Z'],
    ['a number', 45306, '0.00', 45306],
    ['a text under a date format', 'soon', 'yyyy-mm-dd', 'soon'],
    ['a number beyond any date', 1e20, 'yyyy-mm-dd', 1e20],
  ])('%s', (_name, value, pattern, expected) => {
    expect(valueAsData(value, pattern)).toBe(expected);
  });

  it('reads a snapshot cell through its style id, and the grid boolean form as a boolean', () => {
    const snapshot = { styles: { d: { n: { pattern: 'd-mmm-yy' } } } };
    expect(snapshotValueAsData(snapshot, { v: 45306, t: 2, s: 'd' })).toBe('2024-01-15T00:00:00.000Z');
    expect(snapshotValueAsData(snapshot, { v: 45306, s: { n: { pattern: 'yyyy' } } })).toBe('2024-01-15T00:00:00.000Z');
    expect(snapshotValueAsData(snapshot, { v: 1, t: 3 })).toBe(true);
    expect(snapshotValueAsData(snapshot, { v: 0, t: 3 })).toBe(false);
    expect(snapshotValueAsData(snapshot, { v: 45306, s: 'missing' })).toBe(45306);
    expect(snapshotValueAsData(null, {})).toBeNull();
  });
});
