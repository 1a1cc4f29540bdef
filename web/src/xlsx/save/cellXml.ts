import { scalarOfCell } from '../../grid/cellValues';
import type { GridCell } from '../../grid/snapshot';
import type { CellScalar } from '../../workbook/records';
import { DAYS_1900_TO_1904, hasDateParts } from '../dateSystem';
import { attr, escapeXml, escapeXmlText, withAttr } from '../package/packageXml';
import { elementEnd, XmlCursor } from '../package/xmlTokens';
import { tokenizeFormula } from '../formula/formulaTokens';
import { sameScalar, type BaseCell } from './baseline';

// The error values a cell can hold; the grid keeps a formula's error result as its text.
export const ERROR_TEXTS = new Set(['#NULL!', '#DIV/0!', '#VALUE!', '#REF!', '#NAME?', '#NUM!', '#N/A', '#GETTING_DATA', '#SPILL!', '#CALC!']);

const isError = (v: CellScalar) => typeof v === 'string' && ERROR_TEXTS.has(v);

/**
 * Whether the grid's formula engine cannot compute this formula: it uses a
 * reference form the engine lacks (a table's structured references), or the
 * engine gives an error where the file had a result.
 */
export function gridCannotCompute(formula: string, gridValue: CellScalar, base: BaseCell | null): boolean {
  if (tokenizeFormula(formula).some((t) => t.kind === 'structured')) return true;
  return isError(gridValue) && !(base && sameScalar(base.value, gridValue));
}

/** How the sheet's cells are written: the workbook's date system and the number format of a written cell. */
export interface CellWriting {
  date1904: boolean;
  /** The number format the cell shows with: the grid's, else its style's in the file. */
  numberFormat(grid: GridCell, styleIndex: number | null): string | null;
}

function numberText(value: number, format: string | null, writing: CellWriting): string {
  // The grid counts days in the 1900 system; a date of a 1904 workbook is
  // stored in its own.
  const v = writing.date1904 && hasDateParts(format) ? value - DAYS_1900_TO_1904 : value;
  return String(v);
}

// The type attribute and value element of a formula's cached result.
function resultParts(value: CellScalar, format: string | null, writing: CellWriting): { t: string | null; v: string } | null {
  if (value === null) return null;
  if (typeof value === 'number') return Number.isFinite(value) ? { t: null, v: `<v>${numberText(value, format, writing)}</v>` } : null;
  if (typeof value === 'boolean') return { t: 'b', v: `<v>${value ? 1 : 0}</v>` };
  if (isError(value)) return { t: 'e', v: `<v>${escapeXml(value)}</v>` };
  return { t: 'str', v: `<v>${escapeXmlText(value)}</v>` };
}

const startTag = (xml: string) => xml.slice(0, xml.indexOf('>') + 1);
const selfClosed = (tag: string) => tag.endsWith('/>');

// Where the formula element of a cell's XML lies, or null.
function formulaSpan(xml: string): { start: number; end: number } | null {
  const cursor = new XmlCursor(xml);
  while (cursor.next()) {
    if ((cursor.kind === 'open' || cursor.kind === 'empty') && cursor.local === 'f') return { start: cursor.start, end: cursor.kind === 'empty' ? cursor.end : elementEnd(xml, cursor.start) };
  }
  return null;
}

/** The formula element of a cell's XML, or null. */
export function formulaElement(xml: string): string | null {
  const span = formulaSpan(xml);
  return span && xml.slice(span.start, span.end);
}

/**
 * A cell with a new cached result for its unchanged formula: its formula
 * element (array, shared, data table) is kept as the file wrote it.
 */
export function withNewResult(xml: string, value: CellScalar, styleIndex: number | null, grid: GridCell, writing: CellWriting): string {
  const f = formulaElement(xml) ?? '';
  const parts = resultParts(value, writing.numberFormat(grid, styleIndex), writing);
  let tag = startTag(xml);
  tag = withAttr(tag, 't', parts?.t ?? null);
  if (selfClosed(tag)) tag = tag.slice(0, -2) + '>';
  return `${tag}${f}${parts?.v ?? ''}</c>`;
}

/** A cell whose shared formula lost the cell it was shared from: the formula written out in full. */
export function withOwnFormula(xml: string, formula: string): string {
  const span = formulaSpan(xml);
  if (!span) return xml;
  const text = formula.startsWith('=') ? formula.slice(1) : formula;
  return `${xml.slice(0, span.start)}<f>${escapeXmlText(text)}</f>${xml.slice(span.end)}`;
}

/**
 * A cell written from the grid's content, with style `styleIndex`; null when
 * the cell holds nothing and has no style of its own.
 */
export function newCellXml(ref: string, grid: GridCell | null, styleIndex: number | null, writing: CellWriting): string | null {
  const s = styleIndex !== null ? ` s="${styleIndex}"` : '';
  const value = grid ? scalarOfCell(grid) : null;
  const formula = grid && typeof grid.f === 'string' && grid.f !== '' ? grid.f.replace(/^=/, '') : null;
  const format = grid ? writing.numberFormat(grid, styleIndex) : null;
  if (formula !== null) {
    // A result the engine could not compute is left for the reading program to compute.
    const parts = gridCannotCompute(formula, value, null) ? null : resultParts(value, format, writing);
    const t = parts?.t ? ` t="${parts.t}"` : '';
    return `<c r="${ref}"${s}${t}><f>${escapeXmlText(formula)}</f>${parts?.v ?? ''}</c>`;
  }
  if (value === null) return s ? `<c r="${ref}"${s}/>` : null;
  if (typeof value === 'number') return Number.isFinite(value) ? `<c r="${ref}"${s}><v>${numberText(value, format, writing)}</v></c>` : null;
  if (typeof value === 'boolean') return `<c r="${ref}"${s} t="b"><v>${value ? 1 : 0}</v></c>`;
  if (isError(value)) return `<c r="${ref}"${s} t="e"><v>${escapeXml(value)}</v></c>`;
  const space = /^\s|\s$/.test(value) ? ' xml:space="preserve"' : '';
  return `<c r="${ref}"${s} t="inlineStr"><is><t${space}>${escapeXmlText(value)}</t></is></c>`;
}

/** The style index of a cell's XML, or null. */
export function styleIndexOf(xml: string | null): number | null {
  if (!xml) return null;
  const s = attr(startTag(xml), 's');
  return s === null ? null : Number(s);
}

/** The cell's XML with style `styleIndex`, content kept. */
export function withStyle(xml: string, styleIndex: number): string {
  const tag = startTag(xml);
  return withAttr(tag, 's', String(styleIndex)) + xml.slice(tag.length);
}
