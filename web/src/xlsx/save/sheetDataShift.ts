import { attr, escapeXmlText, unescapeXml, withAttr } from '../package/packageXml';
import { elementEnd, TextEdits, XmlCursor, type XmlTokenKind } from '../package/xmlTokens';
import { cellKey } from './baseline';
import { cellRef, parseCellRef } from './cellRef';
import { movedIndex, offsetFormula, placeThrough, shiftFormula, shiftReference, shiftsOn, type Shifts, type StructuralShift } from './referenceShift';

/** Where a sheet's sheetData element lies: its body between the tags, and the index after it. */
export interface SheetDataSpan {
  start: number;
  bodyStart: number;
  bodyEnd: number;
  end: number;
}

export function sheetDataSpan(xml: string): SheetDataSpan | null {
  const cursor = new XmlCursor(xml);
  while (cursor.next()) {
    if ((cursor.kind !== 'open' && cursor.kind !== 'empty') || cursor.local !== 'sheetData') continue;
    if (cursor.kind === 'empty') return { start: cursor.start, bodyStart: cursor.end, bodyEnd: cursor.end, end: cursor.end };
    const end = elementEnd(xml, cursor.start);
    return { start: cursor.start, bodyStart: cursor.end, bodyEnd: xml.lastIndexOf('<', end - 1), end };
  }
  return null;
}

/** A shared formula: the cell it is written in, its text, and the cells that share it. */
interface SharedGroup {
  master: { row: number; col: number; formula: string } | null;
  cells: [number, number][];
  /** Set when the shift breaks the sharing: each cell's own formula, by cell key before the shift. */
  own?: Map<number, string>;
  shiftedMaster?: string;
}

/** Walks the rows and cells of a sheet's data, telling each cell's place (0-based). */
function forEachCellTag(xml: string, span: SheetDataSpan, visit: (cursor: XmlCursor, row: number, col: number) => void): void {
  const cursor = new XmlCursor(xml, span.bodyStart, span.bodyEnd);
  let row = -1;
  let col = -1;
  while (cursor.next()) {
    if (cursor.kind !== 'open' && cursor.kind !== 'empty') continue;
    const local = cursor.local;
    if (local === 'row') {
      const r = attr(cursor.text, 'r');
      row = r !== null && Number.isInteger(Number(r)) ? Number(r) - 1 : row + 1;
      col = -1;
    } else if (local === 'c') {
      const ref = attr(cursor.text, 'r');
      col = (ref !== null ? parseCellRef(ref)?.col : undefined) ?? col + 1;
    } else visit(cursor, row, col);
  }
}

function collectSharedGroups(xml: string, span: SheetDataSpan): Map<string, SharedGroup> {
  const groups = new Map<string, SharedGroup>();
  if (xml.indexOf('shared', span.bodyStart) < 0) return groups;
  forEachCellTag(xml, span, (cursor, row, col) => {
    if (cursor.local !== 'f') return;
    const tag = cursor.text;
    if (attr(tag, 't') !== 'shared') return;
    const si = attr(tag, 'si') ?? '';
    let group = groups.get(si);
    if (!group) groups.set(si, (group = { master: null, cells: [] }));
    group.cells.push([row, col]);
    if (cursor.kind === 'open' && attr(tag, 'ref') !== null && cursor.advance() === 'text') {
      group.master = { row, col, formula: unescapeXml(cursor.text) };
    }
  });
  return groups;
}

/** Whether a formula may name a shifted sheet: by its name, or as its own sheet (`isShifted`). */
function mayName(formula: string, isShifted: boolean): boolean {
  return isShifted || formula.indexOf('!') >= 0;
}

/** Where an index goes through shifts of one axis, made one after the other; null when deleted. */
function indexThrough(i: number, shifts: readonly StructuralShift[]): number | null {
  let at: number | null = i;
  for (const s of shifts) if (at !== null) at = movedIndex(at, s);
  return at;
}

/**
 * Decides, for each shared formula, whether it survives the shift as one: a
 * cell reading relative to the cell it is shared from keeps the formula it
 * should have only when the shift moves every cell's references alike. When
 * it does not (rows inserted between a running total's cells, the first cell
 * deleted, a reference into another sheet's moved rows), every cell of it
 * gets its own formula.
 */
function decideSharedGroups(groups: Map<string, SharedGroup>, own: string, s: Shifts, ownShifts: StructuralShift[]): void {
  const place = (row: number, col: number) => placeThrough(row, col, ownShifts);
  for (const group of groups.values()) {
    const master = group.master;
    if (!master || !mayName(master.formula, ownShifts.length > 0)) continue;
    group.shiftedMaster = shiftFormula(master.formula, own, s);
    const masterAt = place(master.row, master.col);
    const own_ = new Map<number, string>();
    let breaks = masterAt === null;
    for (const [row, col] of group.cells) {
      const at = place(row, col);
      if (at === null) continue;
      const formula = shiftFormula(offsetFormula(master.formula, row - master.row, col - master.col), own, s);
      own_.set(cellKey(row, col), formula);
      if (!breaks && formula !== offsetFormula(group.shiftedMaster, at[0] - masterAt![0], at[1] - masterAt![1])) breaks = true;
    }
    if (breaks) group.own = own_;
  }
}

// The start tag of a formula element without what made it shared, as an open tag.
function ownFormulaTag(tag: string): string {
  let out = withAttr(withAttr(withAttr(tag, 't', null), 'si', null), 'ref', null);
  if (out.endsWith('/>')) out = out.slice(0, -2).trimEnd() + '>';
  return out;
}

interface Placed {
  gap: string;
  index: number | null;
  text: string;
}

// Children put back in the order of their new indices (under a move), each
// in one of the places the children took; what stood between them stays.
function joinPlaced(children: Placed[], reorder: boolean): string {
  const texts = children.filter((c) => c.index !== null);
  if (reorder) texts.sort((a, b) => a.index! - b.index!);
  let next = 0;
  return children.map((c) => c.gap + (c.index === null ? '' : texts[next++]!.text)).join('');
}

class SheetDataShift {
  private readonly groups: Map<string, SharedGroup>;
  private readonly ownShifts: StructuralShift[];
  private readonly rowShifts: StructuralShift[];
  private readonly colShifts: StructuralShift[];
  private readonly isShifted: boolean;

  constructor(
    private readonly xml: string,
    private readonly span: SheetDataSpan,
    private readonly own: string,
    private readonly s: Shifts,
  ) {
    this.ownShifts = shiftsOn(s, own);
    this.rowShifts = this.ownShifts.filter((x) => x.axis === 'row');
    this.colShifts = this.ownShifts.filter((x) => x.axis === 'col');
    this.isShifted = this.ownShifts.length > 0;
    this.groups = collectSharedGroups(xml, span);
    decideSharedGroups(this.groups, own, s, this.ownShifts);
  }

  body(): string {
    const { xml, span, rowShifts } = this;
    const rows: Placed[] = [];
    const cursor = new XmlCursor(xml, span.bodyStart, span.bodyEnd);
    let at = span.bodyStart;
    let row = -1;
    while (cursor.next()) {
      if ((cursor.kind !== 'open' && cursor.kind !== 'empty') || cursor.local !== 'row') continue;
      const start = cursor.start;
      const end = cursor.kind === 'empty' ? cursor.end : elementEnd(xml, start);
      const r = attr(cursor.text, 'r');
      row = r !== null && Number.isInteger(Number(r)) ? Number(r) - 1 : row + 1;
      const newRow = indexThrough(row, rowShifts);
      rows.push({ gap: xml.slice(at, start), index: newRow, text: newRow === null ? '' : this.row(start, end, row, newRow) });
      at = end;
      cursor.seek(end);
    }
    return joinPlaced(rows, rowShifts.some((x) => x.kind === 'move')) + xml.slice(at, span.bodyEnd);
  }

  private row(start: number, end: number, row: number, newRow: number): string {
    const { xml, colShifts } = this;
    const cursor = new XmlCursor(xml, start, end);
    const first = cursor.advance();
    let tag = cursor.text;
    if (first === 'empty') return newRow !== row && attr(tag, 'r') !== null ? withAttr(tag, 'r', String(newRow + 1)) : tag;
    if (newRow !== row && attr(tag, 'r') !== null) tag = withAttr(tag, 'r', String(newRow + 1));
    // The span hint no longer tells the row's columns.
    if (colShifts.length > 0) tag = withAttr(tag, 'spans', null);
    const cells: Placed[] = [];
    let at = cursor.end;
    let col = -1;
    while (cursor.next()) {
      const kind = cursor.kind as XmlTokenKind;
      if ((kind !== 'open' && kind !== 'empty') || cursor.local !== 'c') continue;
      const cellStart = cursor.start;
      const cellEnd = kind === 'empty' ? cursor.end : elementEnd(xml, cellStart);
      const ref = attr(cursor.text, 'r');
      col = (ref !== null ? parseCellRef(ref)?.col : undefined) ?? col + 1;
      const newCol = indexThrough(col, colShifts);
      cells.push({ gap: xml.slice(at, cellStart), index: newCol, text: newCol === null ? '' : this.cell(cellStart, cellEnd, row, col, newRow, newCol, ref !== null) });
      at = cellEnd;
      cursor.seek(cellEnd);
    }
    const closeStart = xml.lastIndexOf('<', end - 1);
    return tag + joinPlaced(cells, colShifts.some((x) => x.kind === 'move')) + xml.slice(at, closeStart) + xml.slice(closeStart, end);
  }

  private cell(start: number, end: number, row: number, col: number, newRow: number, newCol: number, hasRef: boolean): string {
    const { xml, own, s, isShifted, ownShifts } = this;
    const cursor = new XmlCursor(xml, start, end);
    cursor.next();
    const tagEnd = cursor.end;
    let tag = cursor.text;
    if (hasRef && (newRow !== row || newCol !== col)) tag = withAttr(tag, 'r', cellRef(newRow, newCol));
    // Most cells hold no formula: only their place changes.
    const f = xml.indexOf('f', tagEnd);
    if (f < 0 || f >= end) return tag + xml.slice(tagEnd, end);
    const edits = new TextEdits();
    edits.replace(start, tagEnd, tag);
    while (cursor.next()) {
      if ((cursor.kind !== 'open' && cursor.kind !== 'empty') || cursor.local !== 'f') continue;
      const fStart = cursor.start;
      const fTag = cursor.text;
      const fName = cursor.name;
      let text: { start: number; end: number; formula: string } | null = null;
      if (cursor.kind === 'open' && cursor.advance() === 'text') text = { start: cursor.start, end: cursor.end, formula: unescapeXml(cursor.text) };
      const fEnd = fTag.endsWith('/>') ? fStart + fTag.length : elementEnd(xml, fStart);
      const group = attr(fTag, 't') === 'shared' ? this.groups.get(attr(fTag, 'si') ?? '') : undefined;
      if (group?.own) {
        const formula = group.own.get(cellKey(row, col));
        if (formula !== undefined) edits.replace(fStart, fEnd, `${ownFormulaTag(fTag)}${escapeXmlText(formula)}</${fName}>`);
        break;
      }
      let newTag = fTag;
      for (const name of ['ref', 'r1', 'r2']) {
        // Where a formula's own result goes (an array's, a data table's) moves with its sheet's cells only.
        const value = isShifted ? attr(fTag, name) : null;
        if (value !== null) newTag = withAttr(newTag, name, shiftReference(value, ownShifts) ?? value);
      }
      if (newTag !== fTag) edits.replace(fStart, fStart + fTag.length, newTag);
      if (text) {
        const formula = group ? (group.shiftedMaster ?? text.formula) : mayName(text.formula, isShifted) ? shiftFormula(text.formula, own, s) : text.formula;
        if (formula !== text.formula) edits.replace(text.start, text.end, escapeXmlText(formula));
      }
      break;
    }
    return edits.applyWithin(xml, start, end);
  }
}

/**
 * The sheet's data with the shifts applied one after the other: where they
 * act on this sheet (`own`), rows and cells renumbered, deleted ones dropped,
 * moved ones put in order; the formulas moved, shared formulas the shifts
 * break written out per cell.
 */
export function shiftSheetData(xml: string, own: string, s: Shifts): string {
  const span = sheetDataSpan(xml);
  if (!span || span.bodyStart === span.bodyEnd) return xml;
  const body = new SheetDataShift(xml, span, own, s).body();
  return xml.slice(0, span.bodyStart) + body + xml.slice(span.bodyEnd);
}
