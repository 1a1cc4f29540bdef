import { IMPORT_LIMITS, refusals, type ImportLimits } from './importLimits';
import { inflateEntry, readZipIndex, type InflateBudget, type ZipEntry } from './zipArchive';
import { attr, relationshipsOf, resolveTarget, type Relationship } from './packageXml';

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

  /** The sheets the workbook part lists, in its order, each with its part's path. */
  sheets(workbookXml: string): PackageSheet[] {
    const sheetTag = /<(?:\w+:)?sheet\b[^>]*>/g;
    const tags: string[] = [];
    for (let m = sheetTag.exec(workbookXml); m; m = sheetTag.exec(workbookXml)) {
      if (tags.length >= this.limits.sheets) throw refusals.tooManySheets(this.limits.sheets);
      tags.push(m[0]);
    }
    const targets = new Map(this.relationshipsOf(this.workbookPath).map((r) => [r.id, r.path]));
    const out: PackageSheet[] = [];
    for (const tag of tags) {
      const rid = attr(tag, 'r:id') ?? attr(tag, 'id') ?? '';
      const path = targets.get(rid) ?? null;
      out.push({ name: attr(tag, 'name') ?? '', rid, path: path && this.byName.has(path) ? path : null, state: attr(tag, 'state') });
    }
    return out;
  }
}
