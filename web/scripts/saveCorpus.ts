// The save over an outside corpus of workbooks, through the page's own open
// and save (the same modules the page runs). Not a test: a measurement.
//
// Usage: vite-node scripts/saveCorpus.ts -- LABEL [--lo] [--only NAME]
//   LABEL  names the run's folder under /tmp/save-corpus (e.g. "before", "after")
//   --lo   compares the structural edits with LibreOffice making the same edit
//          (python3-uno; scripts/install-deps.sh --corpus installs it)
//   --reverse  goes through the files from the last (a second run meets the first halfway)
//
// For each file: it opens (or is refused, with the reason); a save without an
// edit gives its bytes back; one edited cell changes that cell alone; a row
// inserted before row 2 and column B deleted on the first sheet, and the first
// sheet renamed, are read back by openpyxl and compared cell by cell with
// LibreOffice's formulas after the same edit.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { WorkbookSnapshot } from '../src/grid/snapshot';
import type { ExportOps } from '../src/xlsx/exportOps';
import { exportXlsx } from '../src/xlsx/exportXlsx';
import { openWorkbook } from '../src/xlsx/openWorkbook';
import { XlsxPackage } from '../src/xlsx/package/xlsxPackage';
import { withAttr } from '../src/xlsx/package/packageXml';
import { renameSheetInFormula } from '../src/xlsx/save/referenceShift';
import { tokenizeFormula } from '../src/xlsx/formula/formulaTokens';
import { gridShifted } from '../src/xlsx/save/packageFixture.test-util';

const CORPUS = '/work/shared/corpus/xlsx-public';
const ROOT = '/tmp/save-corpus';
const label = process.argv.slice(2).filter((a) => a !== '--')[0] ?? 'run';
// One office per run, so that two runs can share the cache of its results.
const PIPE = `tabrelle_save_corpus_${label}`;
// A name with "$" and "&" (a name with "'" LibreOffice refuses, and the comparison would be void).
const NEW_NAME = 'Renamed $1 & Co';
const scripts = new URL('.', import.meta.url).pathname;

const args = process.argv.slice(2).filter((a) => a !== '--');
const withLibreOffice = args.includes('--lo');
const only = args.includes('--only') ? args[args.indexOf('--only') + 1] : null;
const out = join(ROOT, label);
const loOut = join(ROOT, 'libreoffice');
mkdirSync(out, { recursive: true });
mkdirSync(loOut, { recursive: true });

type Edit = 'insert-row' | 'delete-column' | 'rename';
const EDITS: Edit[] = ['insert-row', 'delete-column', 'rename'];

const totals = {
  files: 0,
  opened: 0,
  refused: {} as Record<string, string[]>,
  noOpIdentical: 0,
  noOpChanged: [] as string[],
  oneEdit: 0,
  oneEditChangedElse: [] as string[],
  structural: Object.fromEntries(EDITS.map((e) => [e, { saved: 0, failed: [] as string[], openpyxlFails: [] as string[], compared: 0, disagree: [] as string[] }])),
};

function sheetIdOf(snapshot: WorkbookSnapshot, name: string): string {
  return Object.keys(snapshot.sheets).find((id) => snapshot.sheets[id]!.name === name)!;
}


function editOps(snapshot: WorkbookSnapshot, edit: Edit): ExportOps {
  const first = snapshot.sheets[snapshot.sheetOrder![0]!]!.name;
  if (edit === 'rename') {
    snapshot.sheets[sheetIdOf(snapshot, first)]!.name = NEW_NAME;
    for (const sheet of Object.values(snapshot.sheets)) {
      for (const cells of Object.values(sheet.cellData ?? {})) for (const cell of Object.values(cells)) if (cell.f) cell.f = renameSheetInFormula(cell.f, first, NEW_NAME);
    }
    return { sheetOps: [{ kind: 'rename', oldName: first, newName: NEW_NAME }] };
  }
  if (edit === 'insert-row') {
    gridShifted(snapshot, { sheet: first, axis: 'row', at: 1, count: 1, kind: 'insert' });
    return { rowColOps: [{ kind: 'insertRows', sheet: first, before: 1, count: 1 }] };
  }
  gridShifted(snapshot, { sheet: first, axis: 'col', at: 1, count: 1, kind: 'remove' });
  return { rowColOps: [{ kind: 'deleteColumns', sheet: first, start: 1, count: 1 }] };
}

function partsOf(bytes: Uint8Array): Map<string, string> {
  const pkg = new XlsxPackage(bytes);
  return new Map(pkg.entries.map((e) => [e.name, pkg.textOf(e.name) ?? '']));
}

// The sheet's XML without one cell (found by its start, ended by its own end tag).
function withoutCell(xml: string, ref: string): string {
  const start = xml.indexOf(`<c r="${ref}"`);
  if (start < 0) return xml;
  const tagEnd = xml.indexOf('>', start);
  const end = xml[tagEnd - 1] === '/' ? tagEnd + 1 : xml.indexOf('</c>', tagEnd) + 4;
  return xml.slice(0, start) + xml.slice(end);
}

function withoutSpans(xml: string, row: number): string {
  const start = xml.indexOf(`<row r="${row + 1}"`);
  if (start < 0) return xml;
  const end = xml.indexOf('>', start) + 1;
  return xml.slice(0, start) + withAttr(xml.slice(start, end), 'spans', null) + xml.slice(end);
}

const letters = (col: number) => {
  let s = '';
  for (let n = col + 1; n > 0; n = Math.floor((n - 1) / 26)) s = String.fromCharCode(65 + ((n - 1) % 26)) + s;
  return s;
};

async function oneEdit(name: string, bytes: Uint8Array, snapshot: WorkbookSnapshot, base: Awaited<ReturnType<typeof openWorkbook>>['base']): Promise<void> {
  const id = snapshot.sheetOrder![0]!;
  const sheet = snapshot.sheets[id]!;
  let at: [number, number] | null = null;
  for (const [r, row] of Object.entries(sheet.cellData ?? {})) {
    for (const [c, cell] of Object.entries(row)) if (!cell.f && cell.v !== undefined && cell.v !== null && cell.v !== '') at ??= [+r, +c];
  }
  if (!at) return;
  totals.oneEdit++;
  sheet.cellData![at[0]]![at[1]] = { v: 'edited', t: 1 };
  const saved = await exportXlsx(snapshot, base);
  const before = partsOf(bytes);
  const after = partsOf(saved);
  const pkg = new XlsxPackage(bytes);
  const path = pkg.sheets(pkg.textOf(pkg.workbookPath)!).find((s) => s.name === sheet.name)?.path ?? '';
  const ref = `${letters(at[1])}${at[0] + 1}`;
  const changed = [...new Set([...before.keys(), ...after.keys()])].filter((p) => before.get(p) !== after.get(p));
  const flag = (xml: string) => xml.split(' fullCalcOnLoad="1"').join('');
  const other = changed.filter((p) => p !== path && !(p === pkg.workbookPath && flag(before.get(p)!) === flag(after.get(p)!)));
  // The edited row loses its span hint, which no longer tells its columns.
  const sheetElse = changed.includes(path) && withoutSpans(withoutCell(before.get(path)!, ref), at[0]) !== withoutSpans(withoutCell(after.get(path)!, ref), at[0]);
  if (other.length > 0 || sheetElse) totals.oneEditChangedElse.push(`${name}: ${[...other, ...(sheetElse ? [`${path} beyond ${ref}`] : [])].join(', ')}`);
}

let office: ChildProcess | null = null;
function startOffice(): void {
  office = spawn('soffice', ['--headless', '--invisible', '--nologo', '--norestore', `-env:UserInstallation=file://${ROOT}/lo-profile-${label}`, `--accept=pipe,name=${PIPE};urp;`], { stdio: 'ignore' });
  // It answers once it has started.
  for (let i = 0; i < 60; i++) {
    const probe = spawnSync('/usr/bin/python3', ['-c', `import uno; l=uno.getComponentContext(); r=l.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", l); r.resolve("uno:pipe,name=${PIPE};urp;StarOffice.ComponentContext")`], { timeout: 10_000 });
    if (probe.status === 0) return;
    spawnSync('sleep', ['1']);
  }
  throw new Error('LibreOffice did not start');
}
function stopOffice(): void {
  if (office?.pid) office.kill();
  office = null;
}

function libreOfficeEdit(source: string, edit: Edit, target: string): boolean {
  if (existsSync(target)) return true;
  if (existsSync(`${target}.failed`)) return false;
  if (!office) startOffice();
  const run = spawnSync('/usr/bin/python3', [join(scripts, 'libreofficeEdit.py'), PIPE, source, edit, target, NEW_NAME], { timeout: 180_000, encoding: 'utf8' });
  if (run.status !== 0 || !existsSync(target)) {
    writeFileSync(`${target}.failed`, run.stderr ?? 'timeout');
    // A stuck or fallen office is started again for the next file.
    stopOffice();
    return false;
  }
  return true;
}

interface Formulas {
  ok: boolean;
  error?: string;
  sheets?: string[];
  formulas?: Record<string, string>;
}
function formulasOf(files: string[]): Formulas[] {
  const run = spawnSync('/usr/bin/python3', [join(scripts, 'formulasOf.py'), ...files], { timeout: 600_000, encoding: 'utf8', maxBuffer: 1 << 30 });
  const lines = (run.stdout ?? '').trim().split('\n');
  return files.map((_, i) => (lines[i] ? (JSON.parse(lines[i]!) as Formulas) : { ok: false, error: `openpyxl: ${run.error?.message ?? run.stderr?.slice(-200)}` }));
}

// A formula in one spelling: references as sheet and range without quotes or
// case, function names without the newer-function prefix, no spaces.
function canonical(formula: string): string {
  return tokenizeFormula(formula)
    .map((t) => {
      if (t.kind === 'string') return t.text;
      // LibreOffice writes TRUE and FALSE as functions, and a name of this workbook without "[0]!".
      if (t.kind === 'function' && (t.text.toUpperCase() === 'TRUE' || t.text.toUpperCase() === 'FALSE')) return `${t.text.toUpperCase()}\u0000`;
      if (t.kind === 'name' && t.sheet?.book === '[0]') return t.name.toUpperCase();
      if (t.kind === 'space') return ' ';
      if (t.kind === 'reference') return `${t.sheet ? `${t.sheet.first}${t.sheet.last ? `:${t.sheet.last}` : ''}!`.toUpperCase() : ''}${t.text.slice(t.sheet?.text.length ?? 0).toUpperCase()}`;
      return t.text.toUpperCase().split('_XLFN.').join('').split('_XLWS.').join('');
    })
    .join('')
    .split('\u0000()')
    .join('')
    .trim();
}

// LibreOffice writes a cell holding TRUE or FALSE as the formula =TRUE() (=FALSE()).
const isBooleanFormula = (f: string | undefined) => f !== undefined && (canonical(f) === '=TRUE' || canonical(f) === '=FALSE');

async function run(): Promise<void> {
  const files = readdirSync(CORPUS)
    .filter((f) => f.endsWith('.xlsx') || f.endsWith('.xlsm'))
    .filter((f) => only === null || f === only)
    .sort();
  if (args.includes('--reverse')) files.reverse();
  for (const name of files) {
    totals.files++;
    const source = join(CORPUS, name);
    const bytes = new Uint8Array(readFileSync(source));
    let opened: Awaited<ReturnType<typeof openWorkbook>>;
    try {
      opened = await openWorkbook(bytes);
    } catch (err) {
      const reason = err instanceof Error ? err.message.slice(0, 80) : String(err);
      (totals.refused[reason] ??= []).push(name);
      continue;
    }
    totals.opened++;
    const { univerData, base } = opened;
    try {
      const noOp = await exportXlsx(structuredClone(univerData), base);
      if (noOp.length === bytes.length && noOp.every((b, i) => b === bytes[i])) totals.noOpIdentical++;
      else totals.noOpChanged.push(name);
      await oneEdit(name, bytes, structuredClone(univerData), base);
    } catch (err) {
      totals.noOpChanged.push(`${name}: ${String(err).slice(0, 120)}`);
    }
    for (const edit of EDITS) {
      const stats = totals.structural[edit]!;
      const ours = join(out, `${name}.${edit}.xlsx`);
      try {
        const snapshot = structuredClone(univerData);
        writeFileSync(ours, await exportXlsx(snapshot, base, editOps(snapshot, edit)));
        stats.saved++;
      } catch (err) {
        stats.failed.push(`${name}: ${String(err).slice(0, 120)}`);
        continue;
      }
      const theirs = join(loOut, `${name}.${edit}.xlsx`);
      const haveTheirs = withLibreOffice && libreOfficeEdit(source, edit, theirs);
      const [mine, lo] = formulasOf(haveTheirs ? [ours, theirs] : [ours]);
      if (!mine!.ok) {
        stats.openpyxlFails.push(`${name}: ${mine!.error}`);
        continue;
      }
      if (!lo?.ok) continue;
      stats.compared++;
      const differing: string[] = [];
      for (const cell of new Set([...Object.keys(mine!.formulas!), ...Object.keys(lo.formulas!)])) {
        const a = mine!.formulas![cell];
        const b = lo.formulas![cell];
        if (a === undefined && isBooleanFormula(b)) continue;
        if (a === undefined || b === undefined || canonical(a) !== canonical(b)) differing.push(`${cell}: ${a ?? '-'} | ${b ?? '-'}`);
      }
      if (differing.length > 0) stats.disagree.push(`${name}: ${differing.length} cells, e.g. ${differing.slice(0, 3).join(' ; ')}`);
    }
    process.stdout.write(`${totals.files}/${files.length} ${name}\n`);
    // The totals so far, should the run be stopped.
    writeFileSync(join(out, 'totals.json'), JSON.stringify(totals, null, 1));
    writeFileSync(join(out, 'summary.json'), summary());
  }
  stopOffice();
  console.log(summary());
}

function summary(): string {
  const count = (list: unknown[]) => list.length;
  return JSON.stringify(
      {
        files: totals.files,
        opened: totals.opened,
        refused: Object.fromEntries(Object.entries(totals.refused).map(([k, v]) => [k, v.length])),
        noOpIdentical: totals.noOpIdentical,
        noOpChanged: count(totals.noOpChanged),
        oneEdit: totals.oneEdit,
        oneEditChangedElse: count(totals.oneEditChangedElse),
        structural: Object.fromEntries(Object.entries(totals.structural).map(([k, v]) => [k, { saved: v.saved, failed: count(v.failed), openpyxlFails: count(v.openpyxlFails), compared: v.compared, disagree: count(v.disagree) }])),
      },
      null,
      1,
    );
}

await run();
