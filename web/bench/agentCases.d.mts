// Types of agentCases.mjs for the TypeScript benches.
export function setRangeCalls(calls: number, rows: number, cols: number): { sheet: string; top_left: string; values: unknown[][] }[];
export function runAgentBatch(spec: { inputs: unknown[]; emit: boolean; prompt: string }): Promise<{ calls: number; cells: number; ms: number; longestStallMs: number; lastCellOk: boolean }>;
export function snapshotLoadMs(count: number): Promise<{ ms: number; longestStallMs: number }>;
export function median(list: number[]): number;
export function timeBatchUndo(call: { sheet: string; top_left: string; values: unknown[][] }): Promise<{ undoMs: number; writeMs: number }>;
export function spreadOf(list: number[]): { min: number; median: number; max: number };
