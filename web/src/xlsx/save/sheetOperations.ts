import { attr, escapeXml, withAttr } from '../package/packageXml';
import { elementEnd, TextEdits, XmlCursor } from '../package/xmlTokens';
import type { BaseCell } from './baseline';
import { rewriteFormulaTexts } from './formulaElements';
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

const isChartPart = (path: string) => path.startsWith('xl/charts/chart') && path.endsWith('.xml') && path.indexOf('/', 'xl/charts/'.length) < 0;

// References to the sheet in every sheet's formulas (cells, conditional
// formats, validations), the tables' formulas, the names and the charts.
// `order` is the workbook's sheet order before the operation.
function renameEverywhere(parts: PackageParts, set: SheetSet, from: string, to: string | null, order: string[]): void {
  const rename = (formula: string) => renameSheetInFormula(formula, from, to, order);
  const renameIn = (path: string) => {
    const xml = parts.get(path);
    // A formula names another sheet only with a "!".
    if (xml !== null && xml.indexOf('!') >= 0) parts.set(path, rewriteFormulaTexts(xml, rename));
  };
  for (const path of set.paths.values()) {
    renameIn(path);
    for (const rel of parts.related(path)) if (rel.type.endsWith('/table')) renameIn(rel.path);
  }
  renameIn(set.workbookPath);
  for (const chart of parts.paths().filter(isChartPart)) renameIn(chart);
  for (const [sheet, cells] of set.baseline) {
    if (sheet === from && to === null) continue;
    const moved = new Map<number, BaseCell>();
    for (const [key, cell] of cells) {
      const formula = cell.formula ? rename(cell.formula) : '';
      moved.set(key, formula === cell.formula ? cell : { ...cell, formula, structureChanged: cell.structureChanged || to === null });
    }
    set.baseline.set(sheet, moved);
  }
}

/** The start tags of the workbook's sheets and where each lies. */
function sheetTagsOf(workbook: string): { start: number; end: number; tag: string }[] {
  const out: { start: number; end: number; tag: string }[] = [];
  const cursor = new XmlCursor(workbook);
  while (cursor.next()) {
    if ((cursor.kind === 'open' || cursor.kind === 'empty') && cursor.local === 'sheet') out.push({ start: cursor.start, end: cursor.kind === 'empty' ? cursor.end : elementEnd(workbook, cursor.start), tag: cursor.text });
  }
  return out;
}

/** Where the first element named `local` lies (its close tag for `closing`), or null. */
function findTag(xml: string, local: string, kinds: string[]): { start: number; end: number; tag: string; name: string } | null {
  const cursor = new XmlCursor(xml);
  while (cursor.next()) if (kinds.includes(cursor.kind) && cursor.local === local) return { start: cursor.start, end: cursor.end, tag: cursor.text, name: cursor.name };
  return null;
}

/** The part with `text` put at `at`. */
const insertAt = (xml: string, at: number, text: string) => xml.slice(0, at) + text + xml.slice(at);

// The content type override of a part, or null.
function overrideOf(types: string, path: string): { start: number; end: number } | null {
  const cursor = new XmlCursor(types);
  while (cursor.next()) {
    if ((cursor.kind === 'empty' || cursor.kind === 'open') && cursor.local === 'Override' && attr(cursor.text, 'PartName') === `/${path}`) {
      return { start: cursor.start, end: cursor.kind === 'empty' ? cursor.end : elementEnd(types, cursor.start) };
    }
  }
  return null;
}

function withoutOverride(types: string, path: string): string {
  const found = overrideOf(types, path);
  return found ? types.slice(0, found.start) + types.slice(found.end) : types;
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
    if (types !== null) types = withoutOverride(types, part);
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
  const sheetTags = sheetTagsOf(workbook);
  const tagOf = (name: string) => sheetTags.find((t) => attr(t.tag, 'name') === name);
  const order = sheetTags.map((t) => attr(t.tag, 'name') ?? '');
  if (op.kind === 'rename') {
    const found = tagOf(op.oldName);
    if (!found || tagOf(op.newName)) return;
    parts.set(set.workbookPath, workbook.slice(0, found.start) + withAttr(workbook.slice(found.start, found.end), 'name', op.newName) + workbook.slice(found.end));
    renameEverywhere(parts, set, op.oldName, op.newName, order);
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
    const found = tagOf(op.name);
    const path = set.paths.get(op.name);
    if (!found || !path) return;
    const index = sheetTags.indexOf(found);
    const rid = attr(found.tag, 'r:id');
    const edits = new TextEdits();
    edits.replace(found.start, found.end, '');
    const cursor = new XmlCursor(workbook);
    while (cursor.next()) {
      if (cursor.kind !== 'open' && cursor.kind !== 'empty') continue;
      const tag = cursor.text;
      if (cursor.local === 'definedName') {
        // Names of the deleted sheet go with it; those of later sheets keep their sheet.
        const local = attr(tag, 'localSheetId');
        const n = Number(local);
        if (local === null || !Number.isInteger(n)) continue;
        if (n === index) edits.replace(cursor.start, cursor.kind === 'empty' ? cursor.end : elementEnd(workbook, cursor.start), '');
        else if (n > index) edits.replace(cursor.start, cursor.end, withAttr(tag, 'localSheetId', String(n - 1)));
        continue;
      }
      let moved = tag;
      for (const name of ['activeTab', 'firstSheet']) {
        const n = Number(attr(tag, name));
        if (Number.isInteger(n) && n >= index && n > 0) moved = withAttr(moved, name, String(n - 1));
      }
      if (moved !== tag) edits.replace(cursor.start, cursor.end, moved);
    }
    workbook = edits.applyTo(workbook);
    parts.set(set.workbookPath, workbook);
    if (rid) {
      const relTag = relationshipTag(rels, rid);
      if (relTag) parts.set(relsPath, rels.slice(0, relTag.start) + rels.slice(relTag.end));
    }
    const types = parts.get('[Content_Types].xml');
    if (types !== null) parts.set('[Content_Types].xml', withoutOverride(types, path));
    const owned = reachableFrom([path], parts);
    parts.remove(path);
    if (parts.get(relsPathOf(path)) !== null) parts.remove(relsPathOf(path));
    removeUnreached(parts, owned);
    set.paths.delete(op.name);
    renameEverywhere(parts, set, op.name, null, order);
    set.baseline.delete(op.name);
    return;
  }
  if (tagOf(op.name)) return;
  const folder = set.workbookPath.slice(0, set.workbookPath.lastIndexOf('/') + 1);
  let n = 1;
  while (parts.taken(`${folder}worksheets/sheet${n}.xml`)) n++;
  const path = `${folder}worksheets/sheet${n}.xml`;
  const ids = new Set(relationshipIds(rels));
  let r = 1;
  while (ids.has(`rId${r}`)) r++;
  const sheetId = Math.max(0, ...sheetTags.map((t) => Number(attr(t.tag, 'sheetId')) || 0)) + 1;
  const argb = op.tabColor ? op.tabColor.replace(/^#/, '').toUpperCase() : null;
  const tab = argb && /^[0-9A-F]{6}$/.test(argb) ? `<sheetPr><tabColor rgb="FF${argb}"/></sheetPr>` : '';
  parts.add(path, `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="${MAIN_NS}" xmlns:r="${REL_NS}">${tab}<sheetData/></worksheet>`);
  const root = findTag(workbook, 'workbook', ['open']);
  const declares = root !== null && attr(root.tag, 'xmlns:r') === REL_NS;
  const sheetTag = `<sheet name="${escapeXml(op.name)}" sheetId="${sheetId}" r:id="rId${r}"${declares ? '' : ` xmlns:r="${REL_NS}"`}/>`;
  const sheetsClose = findTag(workbook, 'sheets', ['close']);
  if (sheetsClose) parts.set(set.workbookPath, insertAt(workbook, sheetsClose.start, sheetTag));
  const relsClose = findTag(rels, 'Relationships', ['close']);
  if (relsClose) parts.set(relsPath, insertAt(rels, relsClose.start, `<Relationship Id="rId${r}" Type="${REL_NS}/worksheet" Target="worksheets/sheet${n}.xml"/>`));
  const types = parts.get('[Content_Types].xml');
  const typesClose = types === null ? null : findTag(types, 'Types', ['close']);
  if (types !== null && typesClose) parts.set('[Content_Types].xml', insertAt(types, typesClose.start, `<Override PartName="/${path}" ContentType="${WORKSHEET_TYPE}"/>`));
  set.paths.set(op.name, path);
  set.baseline.set(op.name, new Map());
}

function relationshipTag(rels: string, id: string): { start: number; end: number } | null {
  const cursor = new XmlCursor(rels);
  while (cursor.next()) {
    if ((cursor.kind === 'empty' || cursor.kind === 'open') && cursor.local === 'Relationship' && attr(cursor.text, 'Id') === id) {
      return { start: cursor.start, end: cursor.kind === 'empty' ? cursor.end : elementEnd(rels, cursor.start) };
    }
  }
  return null;
}

function relationshipIds(rels: string): string[] {
  const out: string[] = [];
  const cursor = new XmlCursor(rels);
  while (cursor.next()) if ((cursor.kind === 'empty' || cursor.kind === 'open') && cursor.local === 'Relationship') out.push(attr(cursor.text, 'Id') ?? '');
  return out;
}
