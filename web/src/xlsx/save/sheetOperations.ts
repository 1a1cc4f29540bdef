import { attr, escapeXml, unescapeXml } from '../package/packageXml';
import type { BaseCell } from './baseline';
import { renameSheetInFormula } from './referenceShift';
import type { PartTexts } from './structuralEdits';

const REL_NS = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const MAIN_NS = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';
const WORKSHEET_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml';

export type SheetOperation =
  | { kind: 'create'; name: string; tabColor: string | null }
  | { kind: 'delete'; name: string }
  | { kind: 'rename'; oldName: string; newName: string };

/** Parts added to and removed from the package besides the texts changed in place. */
export interface PackageParts extends PartTexts {
  add(path: string, xml: string): void;
  remove(path: string): void;
  /** Whether a part of that path is or was in the package (a removed part's name is not used again). */
  taken(path: string): boolean;
  /** Whether a part of that path is in the package now. */
  exists(path: string): boolean;
}

export interface SheetSet {
  workbookPath: string;
  /** Sheet name → path of its part, in the workbook's order. */
  paths: Map<string, string>;
  baseline: Map<string, Map<number, BaseCell>>;
}

const FORMULA_TEXT = /(<(?:\w+:)?f\b[^>]*>)([\s\S]*?)(<\/(?:\w+:)?f>)/g;
const DEFINED_NAME = /(<(?:\w+:)?definedName\b[^>]*>)([\s\S]*?)(<\/(?:\w+:)?definedName>)/g;

function renameInFormulas(xml: string, from: string, to: string | null, pattern: RegExp): string {
  if (xml.indexOf(from) < 0) return xml;
  return xml.replace(pattern, (_, a: string, text: string, b: string) => a + escapeXml(renameSheetInFormula(unescapeXml(text), from, to)) + b);
}

// References to the sheet in every other sheet's formulas, the names and the charts.
function renameEverywhere(parts: PackageParts, set: SheetSet, from: string, to: string | null): void {
  for (const path of set.paths.values()) {
    const xml = parts.get(path);
    if (xml !== null) parts.set(path, renameInFormulas(xml, from, to, FORMULA_TEXT));
  }
  const workbook = parts.get(set.workbookPath);
  if (workbook !== null) parts.set(set.workbookPath, renameInFormulas(workbook, from, to, DEFINED_NAME));
  for (const chart of parts.paths().filter((p) => /^xl\/charts\/chart[^/]*\.xml$/.test(p))) {
    const xml = parts.get(chart);
    if (xml !== null) parts.set(chart, renameInFormulas(xml, from, to, FORMULA_TEXT));
  }
  for (const [sheet, cells] of set.baseline) {
    if (sheet === from && to === null) continue;
    const moved = new Map<number, BaseCell>();
    for (const [key, cell] of cells) moved.set(key, cell.formula ? { ...cell, formula: renameSheetInFormula(cell.formula, from, to) } : cell);
    set.baseline.set(sheet, moved);
  }
}

function relsPathOf(part: string): string {
  const slash = part.lastIndexOf('/');
  return `${part.slice(0, slash + 1)}_rels/${part.slice(slash + 1)}.rels`;
}

// The parts the given parts lead to through their relationships, themselves included.
function reachableFrom(starts: string[], parts: PackageParts): Set<string> {
  const seen = new Set<string>();
  const queue = [...starts];
  while (queue.length > 0) {
    const part = queue.pop()!;
    if (seen.has(part)) continue;
    seen.add(part);
    for (const rel of parts.related(part)) if (!seen.has(rel.path) && parts.exists(rel.path)) queue.push(rel.path);
  }
  return seen;
}

// Parts a deleted sheet alone used (its drawing, comments, tables, charts and
// what they relate to in turn) go with it, with their relationships and
// content types; a part anything else still reaches from the package's root stays.
function removeUnreached(parts: PackageParts, owned: Set<string>): void {
  if (owned.size === 0) return;
  const kept = reachableFrom([''], parts);
  const gone = [...owned].filter((p) => !kept.has(p) && parts.exists(p));
  if (gone.length === 0) return;
  let types = parts.get('[Content_Types].xml');
  for (const part of gone) {
    parts.remove(part);
    if (parts.exists(relsPathOf(part))) parts.remove(relsPathOf(part));
    if (types !== null) types = types.replace(new RegExp(`<Override\\b[^>]*PartName="/${part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}"[^>]*/>`), '');
  }
  if (types !== null) parts.set('[Content_Types].xml', types);
}

/**
 * Replays a sheet added, deleted or renamed on the package: the workbook's
 * sheet list, its relationships and content types, the names (sheet-scoped
 * ones follow their sheet) and every formula that refers to the sheet.
 */
export function applySheetOperation(parts: PackageParts, set: SheetSet, op: SheetOperation): void {
  let workbook = parts.get(set.workbookPath) ?? '';
  const sheetTags = [...workbook.matchAll(/<(?:\w+:)?sheet\b[^>]*\/?>/g)].map((m) => m[0]);
  const tagOf = (name: string) => sheetTags.find((t) => attr(t, 'name') === name);
  if (op.kind === 'rename') {
    const tag = tagOf(op.oldName);
    if (!tag || tagOf(op.newName)) return;
    parts.set(set.workbookPath, workbook.replace(tag, tag.replace(/(\sname\s*=\s*)("[^"]*"|'[^']*')/, `$1"${escapeXml(op.newName)}"`)));
    renameEverywhere(parts, set, op.oldName, op.newName);
    set.paths = new Map([...set.paths].map(([n, p]) => [n === op.oldName ? op.newName : n, p]));
    const cells = set.baseline.get(op.oldName);
    if (cells) {
      set.baseline.delete(op.oldName);
      set.baseline.set(op.newName, cells);
    }
    return;
  }
  const relsPath = relsPathOf(set.workbookPath);
  const rels = parts.get(relsPath) ?? '';
  if (op.kind === 'delete') {
    const tag = tagOf(op.name);
    const path = set.paths.get(op.name);
    if (!tag || !path) return;
    const index = sheetTags.indexOf(tag);
    const rid = attr(tag, 'r:id');
    workbook = workbook.replace(tag, '');
    // Names of the deleted sheet go with it; those of later sheets keep their sheet.
    workbook = workbook.replace(/<(?:\w+:)?definedName\b[^>]*>[\s\S]*?<\/(?:\w+:)?definedName>/g, (name) => {
      const local = attr(name, 'localSheetId');
      if (local === null) return name;
      const n = Number(local);
      if (n === index) return '';
      return n > index ? name.replace(/localSheetId="\d+"/, `localSheetId="${n - 1}"`) : name;
    });
    workbook = workbook.replace(/(\s(?:activeTab|firstSheet)=")(\d+)"/g, (all, a: string, n: string) => (Number(n) >= index && Number(n) > 0 ? `${a}${Number(n) - 1}"` : all));
    parts.set(set.workbookPath, workbook);
    if (rid) parts.set(relsPath, rels.replace(new RegExp(`<(?:\\w+:)?Relationship\\b[^>]*\\sId="${rid}"[^>]*/>`), ''));
    const types = parts.get('[Content_Types].xml');
    if (types !== null) parts.set('[Content_Types].xml', types.replace(new RegExp(`<Override\\b[^>]*PartName="/${path.replace(/[.]/g, '\\.')}"[^>]*/>`), ''));
    const owned = reachableFrom([path], parts);
    parts.remove(path);
    if (parts.get(relsPathOf(path)) !== null) parts.remove(relsPathOf(path));
    removeUnreached(parts, owned);
    set.paths.delete(op.name);
    renameEverywhere(parts, set, op.name, null);
    set.baseline.delete(op.name);
    return;
  }
  if (tagOf(op.name)) return;
  const folder = set.workbookPath.slice(0, set.workbookPath.lastIndexOf('/') + 1);
  let n = 1;
  while (parts.taken(`${folder}worksheets/sheet${n}.xml`)) n++;
  const path = `${folder}worksheets/sheet${n}.xml`;
  const ids = new Set([...rels.matchAll(/\sId="([^"]*)"/g)].map((m) => m[1]));
  let r = 1;
  while (ids.has(`rId${r}`)) r++;
  const sheetId = Math.max(0, ...sheetTags.map((t) => Number(attr(t, 'sheetId')) || 0)) + 1;
  const argb = op.tabColor ? op.tabColor.replace(/^#/, '').toUpperCase() : null;
  const tab = argb && /^[0-9A-F]{6}$/.test(argb) ? `<sheetPr><tabColor rgb="FF${argb}"/></sheetPr>` : '';
  parts.add(path, `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="${MAIN_NS}" xmlns:r="${REL_NS}">${tab}<sheetData/></worksheet>`);
  const root = /<(?:\w+:)?workbook\b[^>]*>/.exec(workbook)?.[0] ?? '';
  const declares = root.includes(`xmlns:r="${REL_NS}"`);
  const sheetTag = `<sheet name="${escapeXml(op.name)}" sheetId="${sheetId}" r:id="rId${r}"${declares ? '' : ` xmlns:r="${REL_NS}"`}/>`;
  parts.set(set.workbookPath, workbook.replace(/<\/(?:\w+:)?sheets>/, (close) => sheetTag + close));
  parts.set(relsPath, rels.replace(/<\/(?:\w+:)?Relationships>/, (close) => `<Relationship Id="rId${r}" Type="${REL_NS}/worksheet" Target="worksheets/sheet${n}.xml"/>${close}`));
  const types = parts.get('[Content_Types].xml');
  if (types !== null) parts.set('[Content_Types].xml', types.replace(/<\/Types>/, `<Override PartName="/${path}" ContentType="${WORKSHEET_TYPE}"/></Types>`));
  set.paths.set(op.name, path);
  set.baseline.set(op.name, new Map());
}
