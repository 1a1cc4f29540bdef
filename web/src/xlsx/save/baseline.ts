import { scalarOfCell } from '../../grid/cellValues';
import type { GridCell, WorkbookSnapshot } from '../../grid/snapshot';
import type { CellScalar } from '../../workbook/records';

/** Columns per row in the key of a cell: the format's column count. */
export const COLUMNS_PER_ROW = 16_384;

export const cellKey = (row: number, col: number) => row * COLUMNS_PER_ROW + col;

/** A cell as the grid first held it: its value and its formula ("" for none). */
export interface BaseCell {
  value: CellScalar;
  formula: string;
  /** Set when deleted rows, columns or sheets changed the formula: its result is the grid's to give. */
  structureChanged?: boolean;
}

/**
 * The cells of each sheet as the import gave them to the grid, keyed by
 * (row, column), in row-major order: what the save compares the grid with to
 * find the cells that changed.
 */
export type Baseline = Map<string, Map<number, BaseCell>>;

/**
 * One sheet's baseline in a few flat arrays, cheap to hand from the reader
 * worker to the page (the typed arrays move without a copy, the texts are one
 * string each) and held until a save needs it, instead of an object per cell.
 * Cells are in row-major order; `kinds` holds each cell's value kind (the
 * low bits) and whether it has a formula.
 */
export interface PackedSheetBaseline {
  name: string;
  keys: Float64Array;
  kinds: Uint8Array;
  /** The value of each number or boolean cell (1 or 0), by cell. */
  numbers: Float64Array;
  /** The texts of the text cells, one after the other, and where each ends. */
  texts: string;
  textEnds: Uint32Array;
  /** The formulas of the formula cells, likewise. */
  formulas: string;
  formulaEnds: Uint32Array;
}
export type PackedBaseline = PackedSheetBaseline[];

const KIND_NULL = 0;
const KIND_NUMBER = 1;
const KIND_TEXT = 2;
const KIND_BOOLEAN = 3;
const KIND_MASK = 3;
const HAS_FORMULA = 4;

export function formulaOf(cell: GridCell | null | undefined): string {
  const f = cell?.f;
  return typeof f === 'string' ? f : '';
}

/** What the snapshot's cells hold, before the grid takes (and computes) them. */
export function packBaseline(snapshot: WorkbookSnapshot): PackedBaseline {
  const out: PackedBaseline = [];
  for (const sheet of Object.values(snapshot.sheets)) {
    const cellData = sheet.cellData ?? {};
    let count = 0;
    for (const rowKey of Object.keys(cellData)) count += Object.keys(cellData[rowKey]).length;
    const keys = new Float64Array(count);
    const kinds = new Uint8Array(count);
    const numbers = new Float64Array(count);
    const texts: string[] = [];
    const textEnds: number[] = [];
    const formulas: string[] = [];
    const formulaEnds: number[] = [];
    let textLength = 0;
    let formulaLength = 0;
    let n = 0;
    for (const rowKey of Object.keys(cellData)) {
      const row = cellData[rowKey];
      const r = +rowKey;
      for (const colKey of Object.keys(row)) {
        const cell = row[colKey];
        if (!cell) continue;
        const value = scalarOfCell(cell);
        const formula = formulaOf(cell);
        let kind = KIND_NULL;
        if (typeof value === 'number') {
          kind = KIND_NUMBER;
          numbers[n] = value;
        } else if (typeof value === 'boolean') {
          kind = KIND_BOOLEAN;
          numbers[n] = value ? 1 : 0;
        } else if (typeof value === 'string') {
          kind = KIND_TEXT;
          texts.push(value);
          textEnds.push((textLength += value.length));
        }
        if (formula) {
          kind |= HAS_FORMULA;
          formulas.push(formula);
          formulaEnds.push((formulaLength += formula.length));
        }
        keys[n] = cellKey(r, +colKey);
        kinds[n] = kind;
        n++;
      }
    }
    out.push({
      name: sheet.name,
      keys: keys.subarray(0, n),
      kinds: kinds.subarray(0, n),
      numbers: numbers.subarray(0, n),
      texts: texts.join(''),
      textEnds: Uint32Array.from(textEnds),
      formulas: formulas.join(''),
      formulaEnds: Uint32Array.from(formulaEnds),
    });
  }
  return out;
}

/** The buffers of a packed baseline, to hand to another thread without a copy. */
export function packedBuffers(packed: PackedBaseline): ArrayBuffer[] {
  return packed.flatMap((s) => [s.keys, s.kinds, s.numbers, s.textEnds, s.formulaEnds].map((a) => a.buffer as ArrayBuffer));
}

export function unpackBaseline(packed: PackedBaseline): Baseline {
  const out: Baseline = new Map();
  for (const sheet of packed) {
    const cells = new Map<number, BaseCell>();
    let text = 0;
    let textStart = 0;
    let formula = 0;
    let formulaStart = 0;
    for (let i = 0; i < sheet.keys.length; i++) {
      const kind = sheet.kinds[i];
      let value: CellScalar = null;
      switch (kind & KIND_MASK) {
        case KIND_NUMBER:
          value = sheet.numbers[i];
          break;
        case KIND_BOOLEAN:
          value = sheet.numbers[i] === 1;
          break;
        case KIND_TEXT: {
          const end = sheet.textEnds[text++];
          value = sheet.texts.slice(textStart, end);
          textStart = end;
          break;
        }
      }
      let f = '';
      if (kind & HAS_FORMULA) {
        const end = sheet.formulaEnds[formula++];
        f = sheet.formulas.slice(formulaStart, end);
        formulaStart = end;
      }
      cells.set(sheet.keys[i], { value, formula: f });
    }
    out.set(sheet.name, cells);
  }
  return out;
}

export function baselineOf(snapshot: WorkbookSnapshot): Baseline {
  return unpackBaseline(packBaseline(snapshot));
}

/**
 * The baseline of an opened file. From a reader worker it arrives after the
 * grid has the workbook; a save waits for it, and fails with the reader's
 * error if it never comes. Unpacked once, at the first save.
 */
export class PendingBaseline {
  private packed: Promise<PackedBaseline | Baseline> | null;
  private unpacked: Promise<Baseline> | null = null;

  constructor(packed: Promise<PackedBaseline | Baseline>) {
    // A failure is the save's to report (a file that is never saved needs no baseline).
    packed.catch(() => undefined);
    this.packed = packed;
  }

  get(): Promise<Baseline> {
    if (!this.unpacked) {
      this.unpacked = this.packed!.then((b) => (b instanceof Map ? b : unpackBaseline(b)));
      this.packed = null;
    }
    return this.unpacked;
  }
}

export function sameScalar(a: CellScalar, b: CellScalar): boolean {
  if (a === b) return true;
  if (typeof a === 'number' && typeof b === 'number') {
    // A result the grid computed again may differ in its last bits from the file's.
    return Math.abs(a - b) <= 1e-12 * Math.max(1, Math.abs(a), Math.abs(b));
  }
  // An empty text and no value read alike.
  return (a === '' && b === null) || (a === null && b === '');
}
