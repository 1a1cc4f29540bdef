import { IMPORT_LIMITS, refusals, type ImportLimits } from './importLimits';
import { dataRange, inflateEntry, readZipIndex, type InflateBudget, type ZipEntry } from './zipArchive';
import { relationshipsOf, resolveTarget, type Relationship } from './packageXml';
import { NamespaceScope, RELATIONSHIP_NAMESPACES, SPREADSHEET_NAMESPACES, utf8Bytes, XmlTags } from './xmlTags';

const utf8 = new TextDecoder('utf-8');

/** A sheet as the workbook part lists it, with the path of its own part. */
export interface PackageSheet {
  name: string;
  /** The sheet's relationship id in the workbook part. */
  rid: string;
  /** Path of the sheet's part inside the package ("xl/worksheets/sheet1.xml"), or null when missing. */
  path: string | null;
  state: string | null;
}

/**
 * An .xlsx package as the file holds it: its parts stay compressed until one
 * is asked for, and the inflation of all of them together stays within the
 * import limits.
 */
export class XlsxPackage {
  readonly entries: ZipEntry[];
  private readonly byName = new Map<string, ZipEntry>();
  private readonly budget: InflateBudget;
  readonly workbookPath: string;

  constructor(
    readonly bytes: Uint8Array,
    readonly limits: ImportLimits = IMPORT_LIMITS,
  ) {
    this.entries = readZipIndex(bytes, limits.parts);
    let declared = 0;
    for (const entry of this.entries) {
      if (entry.flags & 1) throw refusals.damaged(entry.name + ' (encrypted)');
      if (this.byName.has(entry.name)) throw refusals.duplicatePart(entry.name);
      // Every part is found where the index says, the ones the page never
      // reads too: a save carries them, and must not be the first to find one broken.
      dataRange(bytes, entry);
      this.byName.set(entry.name, entry);
      declared += entry.uncompressedSize;
    }
    // A file that says how large it is gets its answer before anything is inflated.
    if (declared > limits.inflatedBytes) throw refusals.tooLarge(limits.inflatedBytes);
    this.budget = { remaining: limits.inflatedBytes, onExceeded: () => refusals.tooLarge(limits.inflatedBytes) };
    this.workbookPath = this.findWorkbookPath();
  }

  has(name: string): boolean {
    return this.byName.has(name);
  }

  entry(name: string): ZipEntry | undefined {
    return this.byName.get(name);
  }

  bytesOf(name: string): Uint8Array | null {
    const entry = this.byName.get(name);
    return entry ? inflateEntry(this.bytes, entry, this.budget) : null;
  }

  textOf(name: string): string | null {
    const bytes = this.bytesOf(name);
    return bytes ? utf8.decode(bytes) : null;
  }

  /** The path of the relationships part of `part` ("xl/_rels/workbook.xml.rels"). */
  static relsPathOf(part: string): string {
    const slash = part.lastIndexOf('/');
    return `${part.slice(0, slash + 1)}_rels/${part.slice(slash + 1)}.rels`;
  }

  private findWorkbookPath(): string {
    const rels = this.textOf('_rels/.rels');
    const office = rels
      ? relationshipsOf(rels).find((r) => r.type.endsWith('/officeDocument') && r.targetMode !== 'External')
      : undefined;
    const path = office ? resolveTarget('', office.target) : 'xl/workbook.xml';
    if (this.byName.has(path)) return path;
    if (this.byName.has('xl/workbook.xml')) return 'xl/workbook.xml';
    throw refusals.noWorkbook();
  }

  /** The relationships of `part`, each with the package path it points to (null for an outside target). */
  relationshipsOf(part: string): (Relationship & { path: string | null })[] {
    const xml = this.textOf(XlsxPackage.relsPathOf(part));
    if (!xml) return [];
    return relationshipsOf(xml).map((r) => ({ ...r, path: r.targetMode === 'External' ? null : resolveTarget(part, r.target) }));
  }

  /**
   * The sheets the workbook part lists, in its order, each with its part's
   * path. The relationship id is found by its namespace, whatever prefix the
   * file gives it.
   */
  sheets(workbookXml: string): PackageSheet[] {
    const tags = new XmlTags(utf8Bytes(workbookXml), this.workbookPath, this.limits.attributeBytes);
    const scope = new NamespaceScope();
    const listed: { name: string; rid: string; state: string | null }[] = [];
    while (tags.next()) {
      const uri = scope.enter(tags);
      if (tags.kind === 'end' || !SPREADSHEET_NAMESPACES.has(uri) || !tags.localIs(SHEET)) continue;
      if (listed.length >= this.limits.sheets) throw refusals.tooManySheets(this.limits.sheets);
      const sheet = { name: '', rid: '', state: null as string | null };
      let bareId = '';
      for (const a of tags.attributes()) {
        const local = scope.localOf(tags, a);
        const ns = scope.attributeUri(tags, a);
        if (ns === '' && local === 'name') sheet.name = tags.valueOf(a);
        else if (ns === '' && local === 'state') sheet.state = tags.valueOf(a);
        else if (ns === '' && local === 'id') bareId = tags.valueOf(a);
        else if (RELATIONSHIP_NAMESPACES.has(ns) && local === 'id') sheet.rid = tags.valueOf(a);
      }
      // Some writers leave the id without its namespace.
      if (!sheet.rid) sheet.rid = bareId;
      listed.push(sheet);
    }
    const targets = new Map(this.relationshipsOf(this.workbookPath).map((r) => [r.id, r.path]));
    return listed.map((sheet) => {
      const path = targets.get(sheet.rid) ?? null;
      return { ...sheet, path: path && this.byName.has(path) ? path : null };
    });
  }
}

const SHEET = utf8Bytes('sheet');
