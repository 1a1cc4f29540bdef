/**
 * The texts that tell the agent what the workbook holds, which cells the user
 * points at and what was asked before in this session.
 */
import type { WorkbookContext, SheetContext } from '../commands/agent';
import type { GridSelection } from '../grid/types';
import { orderedSheets, type GridCell, type WorkbookSnapshot } from '../grid/snapshot';
import { snapshotValueAsData } from '../grid/cellValues';
import type { ChangeBatch, CellScalar } from '../workbook/records';
import { cellA1, MAX_RANGE_CELLS, rangeRect, rectArea, type Cell, type Rect } from './a1';
import { plural } from '../plural';
import type { AgentGrid } from './agentGrid';

const PREVIEW_LINES = 1500;
const FOCUS_LINES = 200;
const PRIOR_BATCHES = 10;
const PRIOR_TEXT_LIMIT = 4000;
const PRIOR_REPLY_LIMIT = 600;
const PRIOR_PROMPT_LIMIT = 240;

type FocusGrid = Pick<AgentGrid, 'getCellForAgent' | 'getActiveSelection'>;
type SnapshotGrid = Pick<AgentGrid, 'getCellForAgent' | 'getWorkbookSnapshot'>;

/** The text when it has at most n characters, else its first n − 1 and "…". */
export function cutWithEllipsis(text: string, n: number): string {
  return text.length <= n ? text : `${text.slice(0, n - 1)}…`;
}

const jsonValue = (v: unknown): string => JSON.stringify(v ?? null);


function computedValue(grid: SnapshotGrid, sheet: string, row: number, col: number): CellScalar {
  try {
    return grid.getCellForAgent(sheet, row, col)?.value ?? null;
  } catch {
    return null;
  }
}

function previewLine(grid: SnapshotGrid, snapshot: WorkbookSnapshot, sheet: string, row: number, col: number, cell: GridCell): string | null {
  const label = cellA1(row, col);
  if (typeof cell.f === 'string' && cell.f !== '') {
    const value = computedValue(grid, sheet, row, col) ?? snapshotValueAsData(snapshot, cell);
    if (value !== null) return `${label} = ${cell.f}  → ${jsonValue(value)}`;
    return `${label} = ${cell.f}`;
  }
  // Dates as their ISO text and booleans as booleans, as the cell reads.
  if ('v' in cell) return `${label} = ${jsonValue(snapshotValueAsData(snapshot, cell))}`;
  return null;
}

const numericKeys = (record: Record<string, unknown>) =>
  Object.keys(record)
    .map(Number)
    .filter((k) => Number.isInteger(k))
    .sort((a, b) => a - b);

/** The workbook as the agent sees it: every sheet with its size and a preview of its cells. */
export function buildWorkbookContext(path: string, grid: SnapshotGrid | null): WorkbookContext {
  const snapshot = grid?.getWorkbookSnapshot() ?? null;
  if (!grid || !snapshot || !snapshot.sheets) return { path, sheets: [] };
  const sheets: SheetContext[] = orderedSheets(snapshot).map((sheet) => {
    const lines: string[] = [];
    const cellData = sheet.cellData ?? {};
    rows: for (const row of numericKeys(cellData)) {
      const columns = cellData[row] ?? {};
      for (const col of numericKeys(columns)) {
        if (lines.length >= PREVIEW_LINES) {
          lines.push('... (snapshot truncated)');
          break rows;
        }
        const cell = columns[col];
        const line = cell ? previewLine(grid, snapshot, sheet.name, row, col, cell) : null;
        if (line !== null) lines.push(line);
      }
    }
    return {
      name: sheet.name,
      row_count: sheet.rowCount ?? 100,
      column_count: sheet.columnCount ?? 26,
      cells_preview: lines.length > 0 ? lines.join('\n') : '(empty)',
    };
  });
  return { path, sheets };
}

function focusLine(grid: FocusGrid, sheet: string, cell: Cell): string | null {
  const content = grid.getCellForAgent(sheet, cell.row, cell.col);
  if (!content) return null;
  const label = cellA1(cell.row, cell.col);
  if (content.formula) return `${label} = ${content.formula}  → ${jsonValue(content.value)}`;
  if (content.value !== null && content.value !== undefined) return `${label} = ${jsonValue(content.value)}`;
  return null;
}

function cellLines(grid: FocusGrid, sheet: string, cells: Iterable<Cell>): string {
  const lines: string[] = [];
  for (const cell of cells) {
    if (lines.length >= FOCUS_LINES) {
      lines.push('... (truncated)');
      break;
    }
    const line = focusLine(grid, sheet, cell);
    if (line !== null) lines.push(line);
  }
  return lines.join('\n');
}

function* rectsInOrder(rects: Rect[]): Generator<Cell> {
  for (const r of rects) {
    for (let row = r.startRow; row <= r.endRow; row++) for (let col = r.startCol; col <= r.endCol; col++) yield { row, col };
  }
}

/** Focus-block lines of rectangles, row by row, at most 200 lines. */
export function cellLinesForRects(grid: FocusGrid, sheet: string, rects: Rect[]): string {
  return cellLines(grid, sheet, rectsInOrder(rects));
}

/** Focus-block lines of cells in their order, at most 200 lines. */
export function cellLinesForCells(grid: FocusGrid, sheet: string, cells: Cell[]): string {
  return cellLines(grid, sheet, cells);
}

export interface Mention {
  raw: string;
  sheet: string;
  range: string;
}

const MENTION = /@(?:([A-Za-z0-9_ ]+)!)?([A-Za-z]+\d+(?::[A-Za-z]+\d+)?)/g;

/** The @-mentions of a prompt ("@B2", "@Data!A1:C3"), left to right. */
export function parseMentions(prompt: string): Mention[] {
  return [...prompt.matchAll(MENTION)].map((m) => ({ raw: m[0], sheet: (m[1] ?? '').trim(), range: m[2] }));
}

function selectionSection(grid: FocusGrid, s: GridSelection): string {
  const n = (s.endRow - s.startRow + 1) * (s.endCol - s.startCol + 1);
  const label = `${s.sheet}!${cellA1(s.startRow, s.startCol)}:${cellA1(s.endRow, s.endCol)} (${plural(n, 'cell')})`;
  const lines = cellLinesForRects(grid, s.sheet, [s]);
  return [
    '## Selection',
    `The user has selected ${label}. Treat this as the primary target for edits unless the prompt clearly says otherwise.`,
    lines || '(empty cells)',
  ].join('\n');
}

function mentionSection(grid: FocusGrid, mention: Mention): string | null {
  const r = rangeRect(mention.range);
  if (!r || rectArea(r) > MAX_RANGE_CELLS) return null;
  // Walked without listing the range's cells: the walk stops at the line cap.
  const lines = cellLines(grid, mention.sheet, rectsInOrder([r]));
  return [`## @-mention ${mention.raw}`, `${mention.sheet}!${mention.range}`, lines || '(empty cells)'].join('\n');
}

/** The "# User focus" text for a prompt, or null when there is nothing to point at. */
export function buildFocusBlock(prompt: string, grid: FocusGrid | null, useSelection: boolean): string | null {
  if (!grid) return null;
  let selection = useSelection ? grid.getActiveSelection() : null;
  if (selection) {
    const single = selection.startRow === selection.endRow && selection.startCol === selection.endCol;
    if (single) {
      console.log('[focus] single-cell selection — not shipped as focus block:', selection);
      selection = null;
    } else {
      console.log('[focus] shipping selection to agent:', selection);
    }
  } else {
    console.log('[focus] no selection captured');
  }
  const sections: string[] = [];
  if (selection) sections.push(selectionSection(grid, selection));
  for (const mention of parseMentions(prompt)) {
    const section = mentionSection(grid, mention);
    if (section !== null) sections.push(section);
  }
  if (sections.length === 0) return null;
  return `# User focus (cells the user is directing the agent at)\n${sections.join('\n\n')}\n`;
}

function batchTag(batch: ChangeBatch): string {
  const n = batch.mutations.length;
  switch (batch.status) {
    case 'accepted':
      return `accepted · ${plural(n, 'cell')}`;
    case 'rejected':
      return `rejected · ${plural(n, 'cell')} rolled back`;
    default:
      return n > 0 ? `pending review · ${plural(n, 'cell')}` : 'no edits';
  }
}

function priorEntry(batch: ChangeBatch): string {
  const reply = (batch.agent_text?.trim() || batch.justification?.trim() || '').slice(0, PRIOR_REPLY_LIMIT);
  return `User: ${cutWithEllipsis(batch.prompt, PRIOR_PROMPT_LIMIT)}\nAssistant: ${reply || '(no reply text recorded)'} [${batchTag(batch)}]`;
}

/** What was asked and answered before in this session: the last ten finished batches, at most 4000 characters. */
export function buildPriorBatchesContext(batches: ChangeBatch[]): string {
  const entries = batches
    .filter((b) => b.status !== 'streaming')
    .slice(-PRIOR_BATCHES)
    .map(priorEntry);
  if (entries.length === 0) return '';
  let text = entries.join('\n\n');
  while (text.length > PRIOR_TEXT_LIMIT && entries.length > 1) {
    entries.shift();
    text = entries.join('\n\n');
  }
  if (text.length > PRIOR_TEXT_LIMIT) text = `${text.slice(0, PRIOR_TEXT_LIMIT - 1)}…`;
  return text;
}
