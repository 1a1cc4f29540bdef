import { describe, expect, it } from 'vitest';
import { cacheHitRate, usageRows, usageTotals } from './usageRows';

const session = (id: string, path: string, name = '', n = [0, 0, 0, 0]) => ({
  id,
  name,
  workbook_path: path,
  total_input_tokens: n[0],
  total_output_tokens: n[1],
  total_cache_read_tokens: n[2],
  total_cache_creation_tokens: n[3],
});
const tab = (path: string, name: string, filename: string, n?: number[]) => ({
  path,
  name,
  filename,
  inputTokens: n?.[0],
  outputTokens: n?.[1],
  cacheReadTokens: n?.[2],
  cacheCreationTokens: n?.[3],
});

describe('usageRows', () => {
  it('uses stored totals, or the live counters of the last open tab on the same path', () => {
    const rows = usageRows(
      [session('a', '/x.xlsx', 'Budget', [10, 20, 30, 40]), session('b', '/y.xlsx', '', [1, 2, 3, 4]), session('c', '/z.xlsx')],
      [tab('/y.xlsx', '', 'y.xlsx', [5, 6, 7, 8]), tab('/y.xlsx', 'Second', 'y.xlsx', [9, 9, 9, 9]), tab('/z.xlsx', '', '', undefined)],
    );
    expect(rows).toEqual([
      { id: 'a', name: 'Budget', path: '/x.xlsx', input: 10, output: 20, cacheRead: 30, cacheWrites: 40, open: false },
      { id: 'b', name: 'Second', path: '/y.xlsx', input: 9, output: 9, cacheRead: 9, cacheWrites: 9, open: true },
      { id: 'c', name: 'Untitled', path: '/z.xlsx', input: 0, output: 0, cacheRead: 0, cacheWrites: 0, open: true },
    ]);
  });

  it.each([
    ['tab name first', tab('/p', 'Tab', 'f.xlsx'), 'Sess', 'Tab'],
    ['then the session name', tab('/p', '', 'f.xlsx'), 'Sess', 'Sess'],
    ['then the file name', tab('/p', '', 'f.xlsx'), '', 'f.xlsx'],
  ])('an open session is named by the %s', (_n, t, sessionName, name) =>
    expect(usageRows([session('s', '/p', sessionName)], [t])[0].name).toBe(name));
});

describe('totals and cache hit rate', () => {
  it.each([
    ['no sessions', [], 0],
    ['1,000 in, 3,000 read, 1,000 written', [[1000, 5, 3000, 1000]], 60],
    ['halves round up', [[1, 0, 1, 0]], 50],
    ['one in three', [[2, 0, 1, 0]], 33],
    ['two in three', [[1, 0, 2, 0]], 67],
    ['over several sessions', [[100, 1, 0, 0], [0, 1, 100, 0]], 50],
  ] as const)('%s', (_n, counts, rate) => {
    const rows = usageRows(counts.map((n, i) => session(String(i), `/${i}`, 'x', [...n])), []);
    const totals = usageTotals(rows);
    expect(totals.input).toBe(counts.reduce((a, n) => a + n[0], 0));
    expect(totals.output).toBe(counts.reduce((a, n) => a + n[1], 0));
    expect(cacheHitRate(totals)).toBe(rate);
  });
});
