import { areaText, MAX_COLUMNS, MAX_ROWS, tokenizeFormula, type FormulaToken, type RefEnd } from './formulaTokens';

/** The formula with each token replaced by what `rewrite` gives for it (undefined: kept as written). */
export function rewriteTokens(formula: string, rewrite: (token: FormulaToken) => string | undefined): string {
  const tokens = tokenizeFormula(formula);
  let changed = false;
  const out = tokens.map((t) => {
    const text = rewrite(t);
    if (text === undefined || text === t.text) return t.text;
    changed = true;
    return text;
  });
  return changed ? out.join('') : formula;
}

function offsetEnd(end: RefEnd, rows: number, cols: number): RefEnd | null {
  const row = end.row === null || end.rowAbs ? end.row : end.row + rows;
  const col = end.col === null || end.colAbs ? end.col : end.col + cols;
  if (row !== null && (row < 0 || row >= MAX_ROWS)) return null;
  if (col !== null && (col < 0 || col >= MAX_COLUMNS)) return null;
  return { ...end, row, col };
}

/**
 * The formula of a cell `rows` down and `cols` right of the one it is written
 * for, as a shared formula gives it: relative rows and columns move, absolute
 * ones ("$") stay; what leaves the sheet becomes #REF!.
 */
export function offsetFormula(formula: string, rows: number, cols: number): string {
  if (rows === 0 && cols === 0) return formula;
  return rewriteTokens(formula, (t) => {
    if (t.kind !== 'reference') return undefined;
    const first = offsetEnd(t.area.first, rows, cols);
    const last = t.area.last ? offsetEnd(t.area.last, rows, cols) : null;
    const area = first && (last || !t.area.last) ? { first, last } : null;
    return (t.sheet?.text ?? '') + (area ? areaText(area) : '#REF!');
  });
}

