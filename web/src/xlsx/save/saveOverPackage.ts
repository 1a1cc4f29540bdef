import { numberFormatOfCell } from '../../grid/cellValues';
import { orderedSheets, type GridCell, type WorkbookSnapshot } from '../../grid/snapshot';
import type { ExportOps } from '../exportOps';
import { XlsxPackage } from '../package/xlsxPackage';
import type { PackageFacts } from '../package/readingCopy';
import { writeZip, type ZipPart } from '../package/zipArchive';
import { withAttr } from '../package/packageXml';
import { XmlCursor } from '../package/xmlTokens';
import { columnCharsFromPixels, rowPointsFromPixels } from '../units';
import type { Baseline, PendingBaseline } from './baseline';
import type { CellWriting } from './cellXml';
import { withColumns, withFreeze, withMerges, type ColumnEdit } from './sheetElements';
import { contentChanges as contentChangesOf } from './contentEdits';
import { patchSheetXml, type CellEdit, type RowEdit, type SheetEdits } from './sheetPatch';
import { StylesPatch } from './stylesPatch';
import { composedShifts, type StructuralShift } from './referenceShift';
import { applyStructuralShifts, shiftBaseline } from './structuralEdits';
import { applySheetOperation, type PackageParts, type SheetSet } from './sheetOperations';

const utf8 = new TextEncoder();

/** The file a workbook was opened from, as the open hands it over. */
export interface XlsxBase {
  bytes: Uint8Array;
  facts: PackageFacts;
  baseline: PendingBaseline;
}

/** The same with its baseline at hand, as the save over the package needs it. */
export interface BaseWithBaseline extends Omit<XlsxBase, 'baseline'> {
  baseline: Baseline;
}

/**
 * Whether the save over the package can write this state: the grid's sheets
 * are the file's with the page's sheet operations replayed (a sheet added,
 * deleted or renamed in the grid by hand has none, and the workbook is then
 * rebuilt).
 */
export function savesOverPackage(snapshot: WorkbookSnapshot | null | undefined, base: BaseWithBaseline, ops: ExportOps | null | undefined): boolean {
  const expected = new Set(base.baseline.keys());
  for (const op of ops?.sheetOps ?? []) {
    if (op.kind === 'create') expected.add(op.name);
    else if (op.kind === 'delete') expected.delete(op.name);
    else if (expected.delete(op.oldName)) expected.add(op.newName);
  }
  const names = orderedSheets(snapshot).map((s) => s.name);
  return names.length === expected.size && names.every((name) => expected.has(name));
}

/** The shift a row or column operation makes on the package; null for one that names no rows. */
function structuralShiftOf(op: NonNullable<ExportOps['rowColOps']>[number], sheet: string): StructuralShift | null {
  const axis = op.kind === 'insertRows' || op.kind === 'deleteRows' || op.kind === 'moveRows' ? 'row' : 'col';
  const at = 'before' in op ? op.before : op.start;
  const base = { sheet, axis, at, count: op.count } as const;
  if (!Number.isInteger(at) || !Number.isInteger(op.count) || at < 0 || op.count <= 0) return null;
  if (op.kind === 'moveRows' || op.kind === 'moveColumns') return Number.isInteger(op.to) && op.to >= 0 ? { ...base, kind: 'move', to: op.to } : null;
  return { ...base, kind: op.kind === 'deleteRows' || op.kind === 'deleteColumns' ? 'remove' : 'insert' };
}

function editAt(cells: Map<number, Map<number, CellEdit>>, row: number, col: number): CellEdit {
  let r = cells.get(row);
  if (!r) cells.set(row, (r = new Map()));
  let e = r.get(col);
  if (!e) r.set(col, (e = {}));
  return e;
}

/**
 * The .xlsx bytes of the grid's workbook written over the file it was opened
 * from: every part the page did not change is carried over byte for byte
 * (charts, drawings, comments, tables, names, protection, print settings,
 * custom XML); a changed sheet keeps every element and attribute but the
 * changed cells, rows, columns, panes and merges; new cell styles are added
 * to the file's own.
 */
export function saveOverPackage(snapshot: WorkbookSnapshot | null | undefined, base: BaseWithBaseline, ops?: ExportOps | null): Uint8Array {
  const pkg = new XlsxPackage(base.bytes);
  const workbookXml = pkg.textOf(pkg.workbookPath) ?? '';
  const listed = pkg.sheets(workbookXml);
  const stylesPath = pkg.relationshipsOf(pkg.workbookPath).find((r) => r.type.endsWith('/styles'))?.path ?? null;
  const styles = new StylesPatch(stylesPath ? pkg.textOf(stylesPath) : null);
  const gridStyles = { styles: snapshot?.styles };
  const writing: CellWriting = {
    date1904: base.facts.date1904,
    numberFormat: (grid: GridCell, styleIndex: number | null) =>
      numberFormatOfCell(gridStyles, grid) ?? (styleIndex !== null ? styles.numberFormatOf(styleIndex) : null),
  };
  const gridSheets = new Map(orderedSheets(snapshot).map((s) => [s.name, s]));
  const texts = new PackageTexts(pkg);
  // Rows and columns inserted or deleted move the file's cells and every
  // reference to them first, and the cells as the grid first had them too.
  const sheets: SheetSet = {
    workbookPath: pkg.workbookPath,
    paths: new Map(listed.filter((s) => s.path).map((s) => [s.name, s.path!])),
    baseline: new Map(base.baseline),
  };
  const renamed = new Map<string, string>();
  for (const op of ops?.sheetOps ?? []) {
    applySheetOperation(texts, sheets, op);
    if (op.kind === 'rename') renamed.set(op.oldName, op.newName);
  }
  let baseline = sheets.baseline;
  const sheetPaths = sheets.paths;
  // The sheet operations are replayed first: rows inserted in a sheet before
  // it was renamed are looked up by its name now.
  const currentName = (name: string): string => {
    for (let n = name, steps = 0; steps <= renamed.size; steps++) {
      if (sheetPaths.has(n)) return n;
      const next = renamed.get(n);
      if (next === undefined) break;
      n = next;
    }
    return name;
  };
  // The row and column operations, in their order, are applied in one pass
  // over each part: a reference goes through every shift in turn.
  const shifts = composedShifts((ops?.rowColOps ?? []).flatMap((op) => structuralShiftOf(op, currentName(op.sheet)) ?? []));
  if (shifts.length > 0) {
    applyStructuralShifts(texts, pkg.workbookPath, sheetPaths, shifts);
    baseline = shiftBaseline(baseline, shifts);
  }
  const changes = contentChangesOf(gridSheets, baseline, texts.get(pkg.workbookPath) ?? workbookXml, [...sheetPaths.keys()]);
  const replaced = new Map<string, Uint8Array>();
  let keptResults = 0;
  let contentChanges = 0;

  for (const [name, path] of sheetPaths) {
    const sheet = { name, path };
    const grid = gridSheets.get(sheet.name);
    const baseCells = baseline.get(sheet.name);
    if (!baseCells) continue; // not a sheet the grid shows (a chart sheet)
    const cells = new Map<number, Map<number, CellEdit>>();
    const rows = new Map<number, RowEdit>();
    const columns = new Map<number, ColumnEdit>();
    for (const change of changes.get(sheet.name) ?? []) editAt(cells, change.row, change.col).content = { grid: change.grid, base: change.base };
    for (const op of ops?.cellFormats ?? []) {
      if (op.sheet !== sheet.name) continue;
      (editAt(cells, op.row, op.col).formats ??= []).push({ format: op.format ?? {}, background: op.background });
    }
    for (const op of ops?.rowHeights ?? []) if (op.sheet === sheet.name) rows.set(op.row, { ...rows.get(op.row), height: rowPointsFromPixels(op.heightPx) });
    for (const op of ops?.columnWidths ?? []) if (op.sheet === sheet.name) columns.set(op.col, { ...columns.get(op.col), width: columnCharsFromPixels(op.widthPx) });
    for (const op of ops?.visibility ?? []) {
      if (op.sheet !== sheet.name) continue;
      if ('rows' in op) for (const r of op.rows) rows.set(r, { ...rows.get(r), hidden: op.kind === 'hideRows' });
      else for (const c of op.columns) columns.set(c, { ...columns.get(c), hidden: op.kind === 'hideColumns' });
    }
    const freezes = (ops?.freezePanes ?? []).filter((op) => op.sheet === sheet.name);
    const merges = (ops?.merges ?? []).filter((op) => op.sheet === sheet.name);
    if (cells.size === 0 && rows.size === 0 && columns.size === 0 && freezes.length === 0 && merges.length === 0) continue;

    let xml = texts.get(sheet.path) ?? '';
    const edits: SheetEdits = {
      cells,
      rows,
      gridCell: (r, c) => grid?.cellData?.[r]?.[c] ?? null,
    };
    const outcome = patchSheetXml(xml, edits, { writing, styles });
    xml = withColumns(outcome.xml, columns);
    const freeze = freezes.at(-1);
    if (freeze) xml = withFreeze(xml, freeze.freezeRows, freeze.freezeCols);
    xml = withMerges(xml, merges);
    keptResults += outcome.keptResults;
    contentChanges += outcome.contentChanges;
    texts.set(sheet.path, xml);
  }
  // A sheet the grid shows that has no part in the package cannot take its
  // edits: the save fails and says so instead of handing back the file as it was.
  for (const name of baseline.keys()) {
    if (sheetPaths.has(name)) continue;
    if ((changes.get(name)?.length ?? 0) > 0) throw new Error(`The edits of the sheet "${name}" cannot be saved into the file: the file has no part for that sheet.`);
  }
  for (const [path, xml] of texts.changed()) replaced.set(path, utf8.encode(xml));

  const stylesXml = styles.toXml();
  if (stylesXml !== null && stylesPath) replaced.set(stylesPath, utf8.encode(stylesXml));
  if ((keptResults > 0 || base.facts.uncomputedFormulas > 0) && contentChanges > 0) {
    // Results the grid could not compute were kept from the file although the
    // workbook changed: the program that opens it next computes them again.
    replaced.set(pkg.workbookPath, utf8.encode(withFullCalcOnLoad(texts.get(pkg.workbookPath) ?? workbookXml)));
  }
  if (replaced.size === 0 && texts.removed.size === 0) return base.bytes.slice();
  const parts: ZipPart[] = pkg.entries
    .filter((entry) => !texts.removed.has(entry.name))
    .map((entry) => {
      const data = replaced.get(entry.name);
      return data ? { name: entry.name, data } : { name: entry.name, from: entry, source: base.bytes };
    });
  for (const path of texts.added) if (!texts.removed.has(path)) parts.push({ name: path, data: replaced.get(path)! });
  return writeZip(parts);
}

// Elements that follow calcPr in a workbook part.
const AFTER_CALC_PR = new Set(['oleSize', 'customWorkbookViews', 'pivotCaches', 'smartTagPr', 'smartTagTypes', 'webPublishing', 'fileRecoveryPr', 'webPublishObjects', 'extLst']);

function withFullCalcOnLoad(workbookXml: string): string {
  const cursor = new XmlCursor(workbookXml);
  let depth = 0;
  while (cursor.next()) {
    const local = cursor.local;
    const isStart = cursor.kind === 'open' || cursor.kind === 'empty';
    // The workbook's own children are at depth 1.
    if (isStart && depth === 1 && local === 'calcPr') {
      return workbookXml.slice(0, cursor.start) + withAttr(cursor.text, 'fullCalcOnLoad', '1') + workbookXml.slice(cursor.end);
    }
    if ((isStart && depth === 1 && AFTER_CALC_PR.has(local)) || (cursor.kind === 'close' && depth === 1)) break;
    if (cursor.kind === 'open') depth++;
    else if (cursor.kind === 'close') depth--;
  }
  const at = cursor.start;
  return workbookXml.slice(0, at) + '<calcPr fullCalcOnLoad="1"/>' + workbookXml.slice(at);
}

/** The package's parts as text, each read once; the ones set are the ones the save replaces. */
class PackageTexts implements PackageParts {
  private readonly texts = new Map<string, string | null>();
  private readonly edited = new Set<string>();
  readonly added = new Set<string>();
  readonly removed = new Set<string>();
  constructor(private readonly pkg: XlsxPackage) {}

  taken(path: string): boolean {
    return this.pkg.has(path) || this.added.has(path);
  }

  exists(path: string): boolean {
    return !this.removed.has(path) && (this.pkg.has(path) || this.added.has(path));
  }

  add(path: string, xml: string): void {
    this.added.add(path);
    this.removed.delete(path);
    this.texts.set(path, xml);
    this.edited.add(path);
  }

  remove(path: string): void {
    this.removed.add(path);
    this.edited.delete(path);
    this.texts.set(path, null);
  }

  get(path: string): string | null {
    if (!this.texts.has(path)) this.texts.set(path, this.removed.has(path) ? null : this.pkg.textOf(path));
    return this.texts.get(path) ?? null;
  }

  set(path: string, xml: string): void {
    if (this.get(path) === xml) return;
    this.texts.set(path, xml);
    this.edited.add(path);
  }

  paths(): string[] {
    return [...this.pkg.entries.map((e) => e.name), ...this.added].filter((p) => !this.removed.has(p));
  }

  related(path: string): { type: string; path: string }[] {
    return this.pkg.relationshipsOf(path).flatMap((r) => (r.path ? [{ type: r.type, path: r.path }] : []));
  }

  changed(): [string, string][] {
    return [...this.edited].map((path) => [path, this.texts.get(path)!]);
  }
}
