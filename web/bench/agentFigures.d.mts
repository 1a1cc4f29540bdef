// Types of agentFigures.mjs for the TypeScript benches.
export function batchUndoFigure(spec: {
  engine: string;
  rounds: number;
  call: { sheet: string; top_left: string; values: unknown[][] };
  emit: boolean;
  runInPage: (fn: (arg: any) => Promise<any>, arg: unknown) => Promise<any>; // eslint-disable-line @typescript-eslint/no-explicit-any
}): Promise<string>;
type Run = { ms: number; longestStallMs: number };
export function agentBatchFigure(spec: { agent: string; engine: string; runs: Run[]; baselines: Run[]; extra?: Record<string, unknown> }): string;
