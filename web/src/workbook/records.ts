/**
 * The page's shared records: change batches, the mutations they hold, and the
 * workbook tabs. Keys of persisted records are snake_case and are serialised in
 * a fixed order (the change log and the session messages rely on it).
 */

export type CellScalar = string | number | boolean | null;

export interface CellFormat {
  bold?: boolean;
  italic?: boolean;
  underline?: boolean;
  strike?: boolean;
  font_color?: string;
  background_color?: string | null;
  font_size?: number;
  font_family?: string;
  horizontal_align?: string;
  vertical_align?: string;
  number_format?: string;
  /** Set only by the xlsx import; the export honours them. */
  wrap_text?: boolean;
  indent?: number;
  [unknownKey: string]: unknown;
}

export interface CellAddress {
  sheet: string;
  row: number;
  col: number;
}

export interface RowCol {
  row: number;
  col: number;
}

export interface SetCellMutation {
  type: 'set_cell';
  address: CellAddress;
  old_value: CellScalar;
  new_value: CellScalar;
  new_formula: string | null;
  old_formula: string | null;
}

export interface SetFormatMutation {
  type: 'set_format';
  sheet: string;
  range: string;
  cells: RowCol[];
  old_format: { row: number; col: number; format: CellFormat | null }[];
  new_format: CellFormat;
}

export interface SetColumnWidthMutation {
  type: 'set_column_width';
  sheet: string;
  columns: number[];
  old_widths: { col: number; width: number | null }[];
  new_width: number;
}

export interface SetRowHeightMutation {
  type: 'set_row_height';
  sheet: string;
  rows: number[];
  old_heights: { row: number; height: number | null }[];
  new_height: number;
}

/** A rectangle of a mutation record, corners inclusive. */
export interface CornerRect {
  start_row: number;
  start_col: number;
  end_row: number;
  end_col: number;
}

export interface MergeMutation extends CornerRect {
  type: 'merge_cells' | 'unmerge_cells';
  sheet: string;
  range: string;
  /** The merged areas the range overlapped before the edit (absent in batches stored before they were recorded). */
  old_merges?: CornerRect[];
  /** merge_cells: the non-empty cells other than the top-left one, whose values a merge drops. */
  old_cells?: { row: number; col: number; old_value: CellScalar; old_formula: string | null }[];
}

export interface CreateSheetMutation {
  type: 'create_sheet';
  name: string;
  tab_color: string | null;
}

export interface DeleteSheetMutation {
  type: 'delete_sheet';
  name: string;
}

export interface RenameSheetMutation {
  type: 'rename_sheet';
  old_name: string;
  new_name: string;
}

export interface ClearRangeMutation {
  type: 'clear_range';
  sheet: string;
  range: string;
  cells: { row: number; col: number; old_value: CellScalar; old_formula: string | null }[];
}

export interface InsertRowsMutation {
  type: 'insert_rows';
  sheet: string;
  before: number;
  count: number;
}

export interface DeleteRowsMutation {
  type: 'delete_rows';
  sheet: string;
  start: number;
  count: number;
}

export interface InsertColumnsMutation {
  type: 'insert_columns';
  sheet: string;
  before: number;
  count: number;
}

export interface DeleteColumnsMutation {
  type: 'delete_columns';
  sheet: string;
  start: number;
  count: number;
}

export interface FreezePanesMutation {
  type: 'freeze_panes';
  sheet: string;
  freeze_rows: number;
  freeze_cols: number;
}

export interface UnfreezePanesMutation {
  type: 'unfreeze_panes';
  sheet: string;
}

export interface RowVisibilityMutation {
  type: 'hide_rows' | 'show_rows';
  sheet: string;
  rows: number[];
}

export interface ColumnVisibilityMutation {
  type: 'hide_columns' | 'show_columns';
  sheet: string;
  columns: number[];
}

export type CellMutation =
  | SetCellMutation
  | SetFormatMutation
  | SetColumnWidthMutation
  | SetRowHeightMutation
  | MergeMutation
  | CreateSheetMutation
  | DeleteSheetMutation
  | RenameSheetMutation
  | ClearRangeMutation
  | InsertRowsMutation
  | DeleteRowsMutation
  | InsertColumnsMutation
  | DeleteColumnsMutation
  | FreezePanesMutation
  | UnfreezePanesMutation
  | RowVisibilityMutation
  | ColumnVisibilityMutation;

/** The sheet whose cells, rows or columns the mutation edits; null for the sheet-level ones (create, delete, rename). */
export function editedSheet(m: CellMutation): string | null {
  switch (m.type) {
    case 'set_cell':
      return m.address?.sheet ?? null;
    case 'create_sheet':
    case 'delete_sheet':
    case 'rename_sheet':
      return null;
    default:
      return typeof m.sheet === 'string' ? m.sheet : null;
  }
}

export type BatchStatus = 'streaming' | 'pending' | 'accepted' | 'rejected';

/** A tool call the native loop answered with a refusal before it reached the grid. */
export interface RefusedCall {
  tool: string;
  /** The reason, as the model was told it. */
  reason: string;
}

export interface ChangeBatch {
  id: string;
  prompt: string;
  justification: string;
  mutations: CellMutation[];
  status: BatchStatus;
  created_at: string;
  agent_text?: string;
  fetched_urls?: string[];
  /** Why the model service ended the batch, in words for the person (absent when it did not fail). */
  error?: string;
  /** The person stopped the batch before the agent finished (absent when it ran to its end, and in batches stored before this was kept). */
  stopped?: boolean;
  /** The agent's tool calls refused before they reached the grid, in the order they came. */
  refused_calls?: RefusedCall[];
  /** What the last review of it could not do, for the card (this page only: never stored). */
  notice?: string;
}

export type StatusPhase = 'idle' | 'thinking' | 'writing' | 'done' | 'error';

export interface WorkbookTab {
  id: string;
  path: string;
  filename: string;
  name: string;
  dirty: boolean;
  lastSavedAt: number | null;
  batches: ChangeBatch[];
  agentRunning: boolean;
  statusPhase: StatusPhase;
  statusMessage: string;
  inputTokens?: number;
  outputTokens?: number;
  cacheReadTokens?: number;
  cacheCreationTokens?: number;
}

export interface TabState {
  tabs: WorkbookTab[];
  activeTabId: string | null;
}

// Serialised key order per mutation type (the tag first).
const MUTATION_KEYS: Record<CellMutation['type'], readonly string[]> = {
  set_cell: ['type', 'address', 'old_value', 'new_value', 'new_formula', 'old_formula'],
  set_format: ['type', 'sheet', 'range', 'cells', 'old_format', 'new_format'],
  set_column_width: ['type', 'sheet', 'columns', 'old_widths', 'new_width'],
  set_row_height: ['type', 'sheet', 'rows', 'old_heights', 'new_height'],
  merge_cells: ['type', 'sheet', 'range', 'start_row', 'start_col', 'end_row', 'end_col'],
  unmerge_cells: ['type', 'sheet', 'range', 'start_row', 'start_col', 'end_row', 'end_col'],
  create_sheet: ['type', 'name', 'tab_color'],
  delete_sheet: ['type', 'name'],
  rename_sheet: ['type', 'old_name', 'new_name'],
  clear_range: ['type', 'sheet', 'range', 'cells'],
  insert_rows: ['type', 'sheet', 'before', 'count'],
  delete_rows: ['type', 'sheet', 'start', 'count'],
  insert_columns: ['type', 'sheet', 'before', 'count'],
  delete_columns: ['type', 'sheet', 'start', 'count'],
  freeze_panes: ['type', 'sheet', 'freeze_rows', 'freeze_cols'],
  unfreeze_panes: ['type', 'sheet'],
  hide_rows: ['type', 'sheet', 'rows'],
  show_rows: ['type', 'sheet', 'rows'],
  hide_columns: ['type', 'sheet', 'columns'],
  show_columns: ['type', 'sheet', 'columns'],
};

const BATCH_KEYS = ['id', 'prompt', 'justification', 'mutations', 'status', 'created_at'] as const;

function reorder<T extends object>(record: T, keys: readonly string[]): T {
  const source = record as Record<string, unknown>;
  const out: Record<string, unknown> = {};
  for (const key of keys) if (key in source) out[key] = source[key];
  for (const key of Object.keys(source)) if (!(key in out)) out[key] = source[key];
  return out as T;
}

/** The mutation with its keys in their serialised order (unknown keys kept, last). */
export function orderedMutation(mutation: CellMutation): CellMutation {
  const keys = MUTATION_KEYS[mutation.type];
  if (!keys) return mutation;
  const out = reorder(mutation, keys);
  if (mutation.type === 'set_cell' && mutation.address) {
    (out as SetCellMutation).address = reorder(mutation.address, ['sheet', 'row', 'col']);
  }
  return out;
}

/**
 * The batch with its keys in their serialised order. The optional keys keep
 * the order in which they were first set, which is their order on the record.
 */
export function orderedBatch(batch: ChangeBatch): ChangeBatch {
  const { notice: _shownOnly, ...stored } = batch;
  const out = reorder(stored, BATCH_KEYS);
  out.mutations = (batch.mutations ?? []).map(orderedMutation);
  return out;
}

/** Compact JSON text of a batch, as the change log and the session messages store it. */
export function serializeChangeBatch(batch: ChangeBatch): string {
  return JSON.stringify(orderedBatch(batch));
}
