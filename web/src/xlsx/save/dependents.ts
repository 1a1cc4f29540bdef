import { MAX_COLUMNS, MAX_ROWS, sameSheetName, tokenizeFormula, type Area } from '../formula/formulaTokens';
import { cellKey } from './baseline';

/** A formula cell of the workbook: its sheet, place (0-based) and formula. */
export interface FormulaCell {
  sheet: string;
  row: number;
  col: number;
  formula: string;
}

/** A defined name: the sheet it belongs to (null: the workbook) and what it stands for. */
export interface NameDefinition {
  name: string;
  sheet: string | null;
  formula: string;
}

interface Block {
  sheet: string;
  r1: number;
  r2: number;
  c1: number;
  c2: number;
}

// Functions whose result may depend on cells their arguments do not name.
const UNBOUNDED = new Set(['INDIRECT', 'OFFSET']);
const WIDE = 64;

function blockOf(sheet: string, area: Area): Block {
  const a = area.first;
  const b = area.last ?? area.first;
  const rows = [a.row ?? 0, b.row ?? MAX_ROWS - 1];
  const cols = [a.col ?? 0, b.col ?? MAX_COLUMNS - 1];
  if (a.row === null || b.row === null) [rows[0], rows[1]] = [0, MAX_ROWS - 1];
  if (a.col === null || b.col === null) [cols[0], cols[1]] = [0, MAX_COLUMNS - 1];
  return { sheet, r1: Math.min(rows[0], rows[1]), r2: Math.max(rows[0], rows[1]), c1: Math.min(cols[0], cols[1]), c2: Math.max(cols[0], cols[1]) };
}

/**
 * Which formula cells an edit can change: the cells a formula reads (through
 * references, defined names and 3-D references over the workbook's sheets),
 * followed from the edited cells to what depends on them, and on.
 */
export class DependencyIndex {
  // By sheet (upper case) and cell key: the formulas that name the cell alone.
  private readonly single = new Map<string, Map<number, number[]>>();
  // By sheet and column: the formulas naming a range over few columns; wide ranges apart.
  private readonly narrow = new Map<string, Map<number, { block: Block; cell: number }[]>>();
  private readonly wide = new Map<string, { block: Block; cell: number }[]>();
  // Formulas whose reads cannot be told: any edit may change them.
  private readonly unbounded: number[] = [];

  constructor(
    private readonly cells: FormulaCell[],
    private readonly names: NameDefinition[],
    private readonly sheetOrder: string[],
  ) {
    cells.forEach((cell, i) => this.index(cell, i));
  }

  private sheetsBetween(first: string, last: string): string[] {
    const i = this.sheetOrder.findIndex((s) => sameSheetName(s, first));
    const j = this.sheetOrder.findIndex((s) => sameSheetName(s, last));
    if (i < 0 || j < 0) return [];
    return this.sheetOrder.slice(Math.min(i, j), Math.max(i, j) + 1);
  }

  // The blocks a formula reads, or null when it cannot be told.
  private blocksOf(formula: string, own: string, depth: number): Block[] | null {
    const out: Block[] = [];
    for (const t of tokenizeFormula(formula)) {
      if (t.kind === 'function' && UNBOUNDED.has(t.text.toUpperCase().replace('_XLFN.', ''))) return null;
      if (t.kind === 'structured') return null;
      if (t.kind === 'reference') {
        if (t.sheet?.book) continue;
        const sheets = !t.sheet ? [own] : t.sheet.last === null ? [t.sheet.first] : this.sheetsBetween(t.sheet.first, t.sheet.last);
        for (const sheet of sheets) out.push(blockOf(sheet, t.area));
      } else if (t.kind === 'name' && !t.sheet?.book) {
        const upper = t.name.toUpperCase();
        if (upper === 'TRUE' || upper === 'FALSE') continue;
        const scope = t.sheet ? t.sheet.first : own;
        const definition =
          this.names.find((n) => n.name.toUpperCase() === upper && n.sheet !== null && sameSheetName(n.sheet, scope)) ??
          (t.sheet ? undefined : this.names.find((n) => n.name.toUpperCase() === upper && n.sheet === null));
        if (!definition) continue; // a name the workbook lacks reads nothing
        if (depth > 8) return null;
        const inner = this.blocksOf(definition.formula, definition.sheet ?? own, depth + 1);
        if (inner === null) return null;
        out.push(...inner);
      }
    }
    return out;
  }

  private index(cell: FormulaCell, i: number): void {
    const blocks = this.blocksOf(cell.formula, cell.sheet, 0);
    if (blocks === null) {
      this.unbounded.push(i);
      return;
    }
    for (const block of blocks) {
      const sheet = block.sheet.toUpperCase();
      if (block.r1 === block.r2 && block.c1 === block.c2) {
        let bySheet = this.single.get(sheet);
        if (!bySheet) this.single.set(sheet, (bySheet = new Map()));
        const key = cellKey(block.r1, block.c1);
        const list = bySheet.get(key);
        if (list) list.push(i);
        else bySheet.set(key, [i]);
      } else if (block.c2 - block.c1 < WIDE) {
        let bySheet = this.narrow.get(sheet);
        if (!bySheet) this.narrow.set(sheet, (bySheet = new Map()));
        for (let c = block.c1; c <= block.c2; c++) {
          const list = bySheet.get(c);
          if (list) list.push({ block, cell: i });
          else bySheet.set(c, [{ block, cell: i }]);
        }
      } else {
        const list = this.wide.get(sheet);
        if (list) list.push({ block, cell: i });
        else this.wide.set(sheet, [{ block, cell: i }]);
      }
    }
  }

  /** The formula cells that depend on the edited cells, by sheet and cell key (the edited cells' own formulas not included unless they depend on another edit). */
  dependentsOf(edited: { sheet: string; row: number; col: number }[]): Map<string, Set<number>> {
    const out = new Map<string, Set<number>>();
    const seen = new Set<number>();
    const queue: { sheet: string; row: number; col: number }[] = [...edited];
    const reach = (i: number) => {
      if (seen.has(i)) return;
      seen.add(i);
      const cell = this.cells[i]!;
      let set = out.get(cell.sheet);
      if (!set) out.set(cell.sheet, (set = new Set()));
      set.add(cellKey(cell.row, cell.col));
      queue.push(cell);
    };
    if (edited.length > 0) this.unbounded.forEach(reach);
    while (queue.length > 0) {
      const { sheet, row, col } = queue.pop()!;
      const upper = sheet.toUpperCase();
      for (const i of this.single.get(upper)?.get(cellKey(row, col)) ?? []) reach(i);
      const inside = (b: Block) => b.r1 <= row && row <= b.r2 && b.c1 <= col && col <= b.c2;
      for (const entry of this.narrow.get(upper)?.get(col) ?? []) if (inside(entry.block)) reach(entry.cell);
      for (const entry of this.wide.get(upper) ?? []) if (inside(entry.block)) reach(entry.cell);
    }
    return out;
  }
}
