// Figures of the agent benches, measured the same way in Chromium and in the
// application: the page scripts of agentCases.mjs run through `runInPage`
// (Playwright's evaluate, or a WebDriver script), which rejects on a failure.
import { loadavg } from 'node:os';
import { median, runAgentBatch, spreadOf, timeBatchUndo } from './agentCases.mjs';

/**
 * The line of an agent batch's figure: its runs (time and the page's longest
 * stall) over the rounds (`ms` is the median) against the snapshot loads of
 * the same rounds, with the load average now; `extra` adds fields.
 */
export function agentBatchFigure({ agent, engine, runs, baselines, extra = {} }) {
  const ms = median(runs.map((r) => r.ms));
  const baselineMs = median(baselines.map((b) => b.ms));
  return JSON.stringify({
    agent,
    engine,
    edits: 10000,
    ms,
    spreadMs: spreadOf(runs.map((r) => r.ms)),
    ...extra,
    targetMs: 100,
    baselineMs,
    baselineSpreadMs: spreadOf(baselines.map((b) => b.ms)),
    ratio: +(ms / baselineMs).toFixed(2),
    longestStallMs: spreadOf(runs.map((r) => r.longestStallMs)),
    baselineLongestStallMs: spreadOf(baselines.map((b) => b.longestStallMs)),
    loadAverage: +loadavg()[0].toFixed(1),
  });
}

/**
 * The Undo of an accepted batch of one set_range call (`call`), from the click
 * to the grid painted, against the grid handle writing the same cells
 * directly, over `rounds` batches; `emit` as runAgentBatch takes it. Returns
 * the figure's line.
 */
export async function batchUndoFigure({ engine, rounds, call, emit, runInPage }) {
  const loadBefore = loadavg()[0];
  const undo = [];
  const write = [];
  for (let round = 0; round < rounds; round++) {
    // The prompt names the batch, for a faked model service that answers it with `call`.
    const run = await runInPage(runAgentBatch, { inputs: [call], emit, prompt: `bench one, undone ${round}` });
    if (!run.lastCellOk) throw new Error('the batch to undo did not land');
    const times = await runInPage(timeBatchUndo, call);
    undo.push(times.undoMs);
    write.push(times.writeMs);
  }
  return JSON.stringify({
    undoOfAcceptedBatch: '10,000 cells, from the click on Undo to the grid painted',
    engine,
    undoMs: spreadOf(undo),
    baselineDirectWriteMs: spreadOf(write),
    ratio: +(median(undo) / median(write)).toFixed(2),
    targetRatio: 1.2,
    loadAverage: [loadBefore, loadavg()[0]].map((l) => +l.toFixed(1)),
  });
}
