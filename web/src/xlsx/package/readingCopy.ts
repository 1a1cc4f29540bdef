import type { GridRange } from '../../grid/snapshot';
import { refusals, type ImportLimits } from './importLimits';
import { escapeXml, xmlBoolean } from './packageXml';
import { copyForKit, prefixedSpreadsheetRoot, scanSheet, sharedTextSizes, type ReadBudget } from './sheetScan';
import type { PackageSheet, XlsxPackage } from './xlsxPackage';
import { decodeXmlText, NamespaceScope, SPREADSHEET_NAMESPACES, utf8Bytes, XmlTags } from './xmlTags';
import { writeZip, type ZipPart } from './zipArchive';

const utf8Encoder = new TextEncoder();
const utf8 = new TextDecoder('utf-8');
const MAIN_NS = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';
const REL_NS = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const PKG_REL_NS = 'http://schemas.openxmlformats.org/package/2006/relationships';

/** A name the workbook defines, as the workbook part holds it. */
export interface FileDefinedName {
  name: string;
  /** The formula or reference text, without "=". */
  text: string;
  /** Index into the workbook's sheet list of the sheet the name belongs to, or null for the whole workbook. */
  localSheet: number | null;
}

/** What the import learns from the package itself rather than from the xlsx kit. */
export interface PackageFacts {
  date1904: boolean;
  definedNames: FileDefinedName[];
  /** Names of the worksheets the grid shows, in the workbook's order. */
  sheetNames: string[];
  /** The workbook's full sheet list (worksheets, chart sheets and others), for sheet-scoped names. */
  allSheetNames: string[];
  /** Formula cells the grid shows with the file's result because its engine cannot compute them. */
  uncomputedFormulas: number;
}

const hiddenState = (sheet: PackageSheet) => !!sheet.state && sheet.state !== 'visible';

/**
 * A package for the xlsx kit to read the grid's content from: the workbook's
 * sheets, shared strings, styles and theme under the names the kit expects,
 * and nothing the grid does not show. Every sheet is checked against the
 * import limits before the kit parses anything; its merged ranges are read
 * here (`sheetMerges`, in the order of the kit's sheets), not by the kit.
 * `sheetsKnown` hears the names of the sheets the grid will show (not the
 * hidden ones) as soon as the workbook part lists them.
 */
export function readingCopy(
  pkg: XlsxPackage,
  sheetsKnown?: (shownSheetNames: string[]) => void,
): { zip: Uint8Array; facts: PackageFacts; sheetMerges: GridRange[][] } {
  const workbookBytes = pkg.bytesOf(pkg.workbookPath);
  if (workbookBytes === null) throw refusals.noWorkbook();
  const limits = pkg.limits;
  const workbook = workbookFacts(workbookBytes, pkg.workbookPath, limits);
  const listed = pkg.sheets(utf8.decode(workbookBytes));

  const parts: ZipPart[] = [];
  const add = (name: string, text: string) => parts.push({ name, data: utf8Encoder.encode(text), store: true });
  const carry = (name: string, from: string | null, bytes = from ? pkg.bytesOf(from) : null) => {
    if (!from || !bytes) return;
    const data = prefixedSpreadsheetRoot(bytes, from, limits) ? copyForKit(bytes, from, limits) : bytes;
    parts.push({ name, data, store: true });
  };

  const workbookRels = pkg.relationshipsOf(pkg.workbookPath);
  const worksheetType = /\/worksheet$/;
  // A chart sheet or another kind the grid does not show is left out; a sheet
  // without its relationship is refused below.
  const isWorksheet = (sheet: PackageSheet) => {
    const rel = workbookRels.find((r) => r.id === sheet.rid);
    return !rel || worksheetType.test(rel.type);
  };
  // The names are told before the sheets are read, which takes most of this.
  sheetsKnown?.(listed.filter((s) => isWorksheet(s) && !hiddenState(s)).map((s) => s.name));
  const relOfType = (suffix: string) => workbookRels.find((r) => r.type.endsWith(suffix))?.path ?? null;
  const stylesPath = relOfType('/styles');
  const sheetPaths = new Set(listed.map((s) => s.path));
  if (stylesPath && (stylesPath === pkg.workbookPath || sheetPaths.has(stylesPath))) throw refusals.misdirectedStyles(stylesPath);
  carry('xl/styles.xml', stylesPath);
  const sharedPath = relOfType('/sharedStrings');
  const sharedBytes = sharedPath ? pkg.bytesOf(sharedPath) : null;
  const sharedSizes = sharedPath && sharedBytes ? sharedTextSizes(sharedBytes, sharedPath, limits) : [];
  carry('xl/sharedStrings.xml', sharedPath, sharedBytes);
  carry('xl/theme/theme1.xml', relOfType('/theme'));

  let sheetsXml = '';
  let relsXml = '';
  const budget: ReadBudget = { cells: 0, merges: 0, mergedCells: 0, text: 0 };
  const sheetNames: string[] = [];
  const sheetMerges: GridRange[][] = [];
  for (const sheet of listed) {
    if (!isWorksheet(sheet)) continue;
    const rel = workbookRels.find((r) => r.id === sheet.rid);
    const bytes = sheet.path ? pkg.bytesOf(sheet.path) : null;
    if (!rel || !sheet.path || bytes === null) throw refusals.missingSheet(sheet.name);
    const scanned = scanSheet(bytes, sheet.name, sheet.path, limits, budget, sharedSizes);
    const n = sheetNames.length + 1;
    parts.push({ name: `xl/worksheets/sheet${n}.xml`, data: scanned.copy, store: true });
    const state = hiddenState(sheet) ? ` state="${escapeXml(sheet.state!)}"` : '';
    sheetsXml += `<sheet name="${escapeXml(sheet.name)}" sheetId="${n}"${state} r:id="rId${n}"/>`;
    relsXml += `<Relationship Id="rId${n}" Type="${REL_NS}/worksheet" Target="worksheets/sheet${n}.xml"/>`;
    sheetNames.push(sheet.name);
    sheetMerges.push(scanned.merges);
  }
  // A workbook is never opened as a blank one: a save would then write nothing of what the person typed.
  if (sheetNames.length === 0) throw refusals.noSheets();
  add(
    'xl/workbook.xml',
    `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><workbook xmlns="${MAIN_NS}" xmlns:r="${REL_NS}">` +
      `<workbookPr${workbook.date1904 ? ' date1904="1"' : ''}/>${workbook.bookViews}<sheets>${sheetsXml}</sheets></workbook>`,
  );
  add('xl/_rels/workbook.xml.rels', `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="${PKG_REL_NS}">${relsXml}</Relationships>`);
  add(
    '_rels/.rels',
    `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="${PKG_REL_NS}"><Relationship Id="rId1" Type="${REL_NS}/officeDocument" Target="xl/workbook.xml"/></Relationships>`,
  );

  return {
    zip: writeZip(parts),
    facts: {
      date1904: workbook.date1904,
      definedNames: workbook.definedNames,
      sheetNames,
      allSheetNames: listed.map((s) => s.name),
      uncomputedFormulas: 0,
    },
    sheetMerges,
  };
}

const NAME = { workbookPr: utf8Bytes('workbookPr'), bookViews: utf8Bytes('bookViews'), definedName: utf8Bytes('definedName') };
const ATTR = { date1904: utf8Bytes('date1904'), name: utf8Bytes('name'), localSheetId: utf8Bytes('localSheetId') };

/** What the workbook part says beyond its sheet list: its date system, its window views (as the kit reads them) and its names. */
function workbookFacts(bytes: Uint8Array, part: string, limits: ImportLimits): { date1904: boolean; bookViews: string; definedNames: FileDefinedName[] } {
  const tags = new XmlTags(bytes, part, limits.attributeBytes);
  const scope = new NamespaceScope();
  let date1904 = false;
  let bookViews = '';
  let viewsStart = -1;
  const definedNames: FileDefinedName[] = [];
  let pendingName: { name: string; localSheet: number | null; textStart: number } | null = null;
  while (tags.next()) {
    if (!SPREADSHEET_NAMESPACES.has(scope.enter(tags))) continue;
    if (tags.localIs(NAME.workbookPr) && tags.kind !== 'end') date1904 = xmlBoolean(tags.attribute(ATTR.date1904)) === true;
    else if (tags.localIs(NAME.bookViews)) {
      if (tags.kind === 'start') viewsStart = tags.start;
      else if (tags.kind === 'end' && viewsStart >= 0) bookViews = utf8.decode(copyForKit(bytes.subarray(viewsStart, tags.end), part, limits));
    } else if (tags.localIs(NAME.definedName)) {
      if (tags.kind === 'end') {
        if (pendingName) definedNames.push({ name: pendingName.name, localSheet: pendingName.localSheet, text: decodeXmlText(utf8.decode(bytes.subarray(pendingName.textStart, tags.start)), part) });
        pendingName = null;
        continue;
      }
      const name = tags.attribute(ATTR.name);
      const local = tags.attribute(ATTR.localSheetId);
      const index = local === null ? null : Number(local);
      const localSheet = index !== null && Number.isInteger(index) ? index : null;
      if (!name) continue;
      if (tags.kind === 'empty') definedNames.push({ name, text: '', localSheet });
      else pendingName = { name, localSheet, textStart: tags.end };
    }
  }
  return { date1904, bookViews, definedNames };
}
