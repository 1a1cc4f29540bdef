import type { GridCell } from '../../grid/snapshot';
import type { CellFormat } from '../../workbook/records';
import { attr, withAttr } from '../package/packageXml';
import { elementEnd, XmlCursor } from '../package/xmlTokens';
import { sheetDataSpan } from './sheetDataShift';
import { sameScalar, type BaseCell } from './baseline';
import { cellRef, parseCellRef } from './cellRef';
import { formulaElement, gridCannotCompute, newCellXml, styleIndexOf, withNewResult, withOwnFormula, withStyle, type CellWriting } from './cellXml';
import { scalarOfCell } from '../../grid/cellValues';
import type { StylesPatch } from './stylesPatch';

export interface FormatChange {
  format: CellFormat;
  background: string | null;
}

/** What the page changed in one cell: its content (the grid's cell, and the file's as the grid first had it), its formats. */
export interface CellEdit {
  content?: { grid: GridCell | null; base: BaseCell | null };
  formats?: FormatChange[];
}

export interface RowEdit {
  /** Height in points. */
  height?: number;
  hidden?: boolean;
}

/** The changes of one sheet, by 0-based row and column. */
export interface SheetEdits {
  cells: Map<number, Map<number, CellEdit>>;
  rows: Map<number, RowEdit>;
  /** The grid's cell at a place, for formulas written out in full. */
  gridCell(row: number, col: number): GridCell | null;
}

export interface PatchOutcome {
  xml: string;
  /** Cells whose formula the grid could not compute, kept with the file's result although the workbook was edited. */
  keptResults: number;
  /** Cells whose value or formula the page changed. */
  contentChanges: number;
}

interface PatchContext {
  writing: CellWriting;
  styles: StylesPatch;
}


function sortedKeys<T>(map: Map<number, T>): number[] {
  return [...map.keys()].sort((a, b) => a - b);
}

/**
 * The sheet's XML with the page's changes: rows and cells nobody changed are
 * copied as the file wrote them; a changed cell keeps its style and, when
 * only its result changed, its formula element.
 */
export function patchSheetXml(xml: string, edits: SheetEdits, ctx: PatchContext): PatchOutcome {
  const outcome: PatchOutcome = { xml, keptResults: 0, contentChanges: 0 };
  const rowsToTouch = new Set<number>([...edits.cells.keys(), ...edits.rows.keys()]);
  if (rowsToTouch.size === 0) return outcome;

  const span = sheetDataSpan(xml);
  if (!span) return outcome;
  const openEnd = span.bodyStart;
  let pieces: string[] = [];
  const bodyStart = openEnd;
  const closeStart = span.bodyEnd;
  let closeTag = '';
  if (span.bodyEnd === span.end) {
    // <sheetData/>: open it up.
    const name = xml.slice(span.start + 1, openEnd).split('/')[0]!.trim();
    pieces.push(xml.slice(0, openEnd - 2).trimEnd() + '>');
    closeTag = `</${name}>`;
  } else pieces.push(xml.slice(0, openEnd));
  const broken = new Set<string>();
  const pending = sortedKeys(new Map([...rowsToTouch].map((r) => [r, true])));
  let next = 0;
  let lastRow = -1;
  let copyFrom = bodyStart;
  const flushNewRowsBefore = (row: number) => {
    while (next < pending.length && pending[next] < row) {
      const r = pending[next++];
      if (r <= lastRow) continue;
      const built = buildRow(`<row r="${r + 1}">`, '', '</row>', r, edits, ctx, broken, outcome);
      if (built) pieces.push(built);
    }
  };

  const rowsCursor = new XmlCursor(xml, bodyStart, closeStart);
  while (rowsCursor.next()) {
    if ((rowsCursor.kind !== 'open' && rowsCursor.kind !== 'empty') || rowsCursor.local !== 'row') continue;
    const start = rowsCursor.start;
    const tagEnd = rowsCursor.end;
    const tag = rowsCursor.text;
    const prefix = rowsCursor.name.slice(0, rowsCursor.name.length - 3);
    const own = attr(tag, 'r');
    const row = own !== null ? Number(own) - 1 : lastRow + 1;
    let end: number;
    let inner = '';
    if (rowsCursor.kind === 'empty') end = tagEnd;
    else {
      end = Math.min(elementEnd(xml, start), closeStart);
      const close = xml.lastIndexOf('<', end - 1);
      inner = xml.slice(tagEnd, close > tagEnd ? close : end);
    }
    rowsCursor.seek(end);
    const touched = rowsToTouch.has(row) || (broken.size > 0 && inner.indexOf('si=') >= 0);
    if (touched) {
      pieces.push(xml.slice(copyFrom, start));
      flushNewRowsBefore(row);
      while (next < pending.length && pending[next] <= row) next++;
      const openTag = tag.endsWith('/>') ? tag.slice(0, -2) + '>' : tag;
      const built = buildRow(openTag, inner, `</${prefix}row>`, row, edits, ctx, broken, outcome);
      if (built) pieces.push(built);
      copyFrom = end;
    } else if (next < pending.length && pending[next] < row) {
      pieces.push(xml.slice(copyFrom, start));
      flushNewRowsBefore(row);
      copyFrom = start;
    }
    lastRow = row;
  }
  pieces.push(xml.slice(copyFrom, closeStart));
  flushNewRowsBefore(Number.MAX_SAFE_INTEGER);
  pieces.push(closeTag);
  pieces.push(xml.slice(closeStart));
  outcome.xml = pieces.join('');
  pieces = [];
  return outcome;
}

function buildRow(
  openTag: string,
  inner: string,
  closeTag: string,
  row: number,
  edits: SheetEdits,
  ctx: PatchContext,
  broken: Set<string>,
  outcome: PatchOutcome,
): string | null {
  let tag = openTag;
  const rowEdit = edits.rows.get(row);
  if (rowEdit?.height !== undefined) tag = withAttr(withAttr(tag, 'ht', String(rowEdit.height)), 'customHeight', '1');
  if (rowEdit?.hidden !== undefined) tag = withAttr(tag, 'hidden', rowEdit.hidden ? '1' : null);
  const cellEdits = edits.cells.get(row);
  // The span hint would no longer cover cells added outside it.
  if (cellEdits) tag = withAttr(tag, 'spans', null);
  const columns = cellEdits ? sortedKeys(cellEdits) : [];
  let next = 0;
  const out: string[] = [tag];
  const emitNew = (beforeCol: number) => {
    while (next < columns.length && columns[next] < beforeCol) {
      const col = columns[next++];
      const written = editedCell(null, row, col, cellEdits!.get(col)!, edits, ctx, broken, outcome);
      if (written) out.push(written);
    }
  };
  let lastCol = -1;
  let copyFrom = 0;
  const cells = new XmlCursor(inner);
  while (cells.next()) {
    if ((cells.kind !== 'open' && cells.kind !== 'empty') || cells.local !== 'c') continue;
    const cellStart = cells.start;
    const cellEnd = cells.kind === 'empty' ? cells.end : elementEnd(inner, cellStart);
    cells.seek(cellEnd);
    const xml = inner.slice(cellStart, cellEnd);
    const ref = attr(xml, 'r');
    const col = (ref !== null ? parseCellRef(ref)?.col : undefined) ?? lastCol + 1;
    lastCol = col;
    out.push(inner.slice(copyFrom, cellStart));
    copyFrom = cellEnd;
    emitNew(col);
    const edit = cellEdits?.get(col);
    if (edit) {
      next++;
      const written = editedCell(xml, row, col, edit, edits, ctx, broken, outcome);
      if (written) out.push(written);
      continue;
    }
    const shared = broken.size > 0 ? sharedIndexOf(xml) : null;
    if (shared !== null && broken.has(shared)) {
      const formula = edits.gridCell(row, col)?.f;
      out.push(typeof formula === 'string' && formula !== '' ? withOwnFormula(xml, formula) : xml);
    } else out.push(xml);
  }
  out.push(inner.slice(copyFrom));
  emitNew(Number.MAX_SAFE_INTEGER);
  out.push(closeTag);
  return out.join('');
}

function sharedIndexOf(xml: string): string | null {
  const f = formulaElement(xml);
  if (!f) return null;
  const tag = f.slice(0, f.indexOf('>') + 1);
  return attr(tag, 't') === 'shared' ? attr(tag, 'si') : null;
}

function editedCell(
  xml: string | null,
  row: number,
  col: number,
  edit: CellEdit,
  edits: SheetEdits,
  ctx: PatchContext,
  broken: Set<string>,
  outcome: PatchOutcome,
): string | null {
  let style = styleIndexOf(xml);
  for (const f of edit.formats ?? []) style = ctx.styles.styleWith(style ?? 0, f.format, f.background);
  let out = xml;
  const content = edit.content;
  if (content) {
    const { grid, base } = content;
    const gridFormula = typeof grid?.f === 'string' ? grid.f : '';
    const value = grid ? scalarOfCell(grid) : null;
    if (xml && base && gridFormula !== '' && gridFormula === base.formula && formulaElement(xml)) {
      // The same formula with another result: the engine's recalculation.
      if (gridCannotCompute(gridFormula, value, base)) outcome.keptResults++;
      else out = withNewResult(xml, value, style, grid!, ctx.writing);
    } else {
      outcome.contentChanges++;
      const shared = xml ? sharedIndexOf(xml) : null;
      if (shared !== null && attr(formulaElement(xml!)!, 'ref') !== null) broken.add(shared);
      out = newCellXml(cellRef(row, col), grid, style, ctx.writing);
      return out;
    }
  }
  if (out === null) {
    // Formats on a cell the file does not have yet.
    return style !== null ? newCellXml(cellRef(row, col), edits.gridCell(row, col), style, ctx.writing) : null;
  }
  return style !== null && style !== styleIndexOf(out) ? withStyle(out, style) : out;
}

/** Whether two cell contents differ as the file would store them. */
export function contentChanged(grid: GridCell | null, base: BaseCell | null): boolean {
  const gridFormula = typeof grid?.f === 'string' ? grid.f : '';
  const value = grid ? scalarOfCell(grid) : null;
  if (!base) return gridFormula !== '' || (value !== null && value !== '');
  return gridFormula !== base.formula || !sameScalar(value, base.value);
}
