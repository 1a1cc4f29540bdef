/**
 * The life of an agent batch in a tab: the prompt is sent, the agent's text
 * and edits stream in, the batch ends, and the user accepts, rejects, undoes
 * or redoes it. Tab state changes only through reducer actions; the grid is
 * written through the tab's handle; persistence never interrupts the user.
 */
import { v4 as uuidv4 } from 'uuid';
import { startAgentTurn, stopAgentTurn, sendToolResult } from '../commands/agent';
import type { AgentEvent } from '../commands/agentEventBus';
import { addSessionTokens, appendSessionMessage, generateSessionTitle, upsertSession } from '../commands/sessions';
import { appendChangeBatch } from '../commands/workbookFiles';
import { errorText } from '../native';
import { plural } from '../plural';
import { orderedBatch, serializeChangeBatch, type BatchStatus, type ChangeBatch, type TabState, type WorkbookTab } from '../workbook/records';
import { heuristicSessionTitle } from '../workbook/sessionTitle';
import { acceptChangesSave } from '../xlsx/exportOps';
import { findTab, type TabAction } from '../workbook/tabState';
import type { AgentGrid } from './agentGrid';
import { readableAgentError } from './agentErrorText';
import { footprintOfBatch, unwalkableReason } from './batchFootprint';
import { reapplyBatch, restoreBatch } from './batchWalks';
import { obstacleText } from './obstacleText';
import { StreamedText } from './streamedText';
import { StreamingBatches } from './streamingBatches';
import { StreamTextBuffer } from './streamTextBuffer';
import { ToolCallQueue } from './toolCallQueue';
import { executeToolCall, type ToolExecutionContext, type TouchedCell } from './toolExecutor';
import { buildFocusBlock, buildPriorBatchesContext, buildWorkbookContext } from './workbookContext';

export interface Toast {
  title: string;
  description?: string;
  status: 'info' | 'warning' | 'error' | 'success';
  duration?: number;
}

/** What the workspace lends the agent's handlers. */
export interface AgentHost {
  /** The newest tab state, including actions dispatched since the last render. */
  getState(): TabState;
  dispatch(action: TabAction): void;
  gridOf(tabId: string): AgentGrid | null;
  /** The auto-apply flag as it is now. */
  autoApply(): boolean;
  promptDraft(tabId: string): string;
  clearPromptDraft(tabId: string): void;
  /** Whether the grid's selection goes with the next request (false while the user dismissed it). */
  sendSelection(): boolean;
  snapshotDraft(tab: WorkbookTab): Promise<void>;
  toast(toast: Toast): void;
  /** Hears the number of tool calls queued or running over all tabs. */
  onToolCallsInFlight?: (n: number) => void;
  /** Renders a change at once, so the streamed text lands in the frame being drawn (default: just make the change). */
  renderNow?: (change: () => void) => void;
}

const STATUS_ERROR_LENGTH = 200;

/** The status line for a batch in a state, counting its edits as its card does. */
export function batchStatusMessage(status: BatchStatus, edits: number): string {
  switch (status) {
    case 'pending':
      return edits > 0 ? `Done · ${plural(edits, 'edit')} pending review` : 'Replied';
    case 'accepted':
      return `Accepted · ${plural(edits, 'edit')}`;
    case 'rejected':
      return `Rejected · ${plural(edits, 'edit')}`;
    case 'streaming':
      return `Writing… (${plural(edits, 'edit')})`;
  }
}

/** The status line for a batch the person stopped, counting the edits it made before. */
export function stoppedStatusMessage(edits: number): string {
  return edits > 0 ? `Stopped · ${plural(edits, 'edit')} pending review` : 'Stopped';
}

export function createAgentController(host: AgentHost) {
  const queue = new ToolCallQueue((n) => host.onToolCallsInFlight?.(n));
  const touchedCells = new Map<string, TouchedCell[]>();
  const agentTextByBatch = new Map<string, string>();

  const tabOf = (tabId: string) => findTab(host.getState(), tabId);
  const batchOf = (tab: WorkbookTab | null, batchId: string) => tab?.batches.find((b) => b.id === batchId) ?? null;
  const hasStreamingBatch = (tabId: string) => !!tabOf(tabId)?.batches.some((b) => b.status === 'streaming');
  const streamedText = new StreamedText();
  // The streaming batch's edits and status line, read by its card and the
  // status line only; the tab state gets the edits once, when the batch ends.
  const streamingBatches = new StreamingBatches();
  function commitStreamingBatch(tabId: string, batchId: string): void {
    const streaming = streamingBatches.get(tabId);
    if (streaming?.batchId !== batchId) return;
    if (streaming.mutations.length > 0) host.dispatch({ type: 'batch_append_mutations', tabId, batchId, mutations: [...streaming.mutations] });
    streamingBatches.end(tabId, batchId);
  }
  const streamText = new StreamTextBuffer((tabId, delta) => {
    const append = () => streamedText.append(tabId, delta);
    if (host.renderNow) host.renderNow(append);
    else append();
  });

  // Clears the tab's streamed text unless a batch of the tab is still streaming into it.
  function clearStreamText(tabId: string): void {
    streamText.flush(tabId);
    if (!hasStreamingBatch(tabId)) streamedText.clear(tabId);
  }

  // Per tab: tool calls enqueued and not yet started.
  const waitingCalls = new Map<string, number>();
  const countWaiting = (tabId: string, change: number) => waitingCalls.set(tabId, (waitingCalls.get(tabId) ?? 0) + change);
  // Batches the person stopped: nothing more of them reaches the grid or the chat.
  const stopped = new Set<string>();
  // Per batch: the store has its prompt (so its record never lands before it).
  const promptStored = new Map<string, Promise<void>>();

  const toolContext: ToolExecutionContext = {
    moreCallsQueued: (tabId: string) => (waitingCalls.get(tabId) ?? 0) > 0,
    isStopped: (batchId: string) => stopped.has(batchId),
    runs: new Map(),
    gridOf: (tabId: string) => host.gridOf(tabId),
    dispatch: (action: TabAction) => {
      if (action.type === 'batch_append_mutations' && streamingBatches.holds(action.tabId, action.batchId)) {
        streamingBatches.appendMutations(action.tabId, action.batchId, action.mutations);
      } else if (action.type === 'set_status' && streamingBatches.holds(action.tabId)) {
        streamingBatches.setStatus(action.tabId, action.phase, action.message);
      } else {
        host.dispatch(action);
      }
    },
    touchedCells,
    sendToolResult,
    waitForPaint: async (tabId: string, calculation: boolean) => {
      await host.gridOf(tabId)?.whenSettled({ calculation });
    },
  };

  async function submitPrompt(): Promise<void> {
    const state = host.getState();
    const tab = findTab(state, state.activeTabId);
    if (!tab) {
      host.toast({ title: 'Open a workbook first', status: 'info', duration: 2500 });
      return;
    }
    const prompt = host.promptDraft(tab.id).trim();
    if (prompt === '') return;
    const batch: ChangeBatch = {
      id: uuidv4(),
      prompt,
      justification: '',
      mutations: [],
      status: 'streaming',
      created_at: new Date().toISOString(),
    };
    let name = tab.name;
    if (!name) {
      name = heuristicSessionTitle(prompt);
      host.dispatch({ type: 'set_name', tabId: tab.id, name });
    }
    const stored = upsertSession(tab.id, name, tab.path)
      .catch((err) => console.warn('[session] upsert on first prompt failed:', err))
      .then(() => appendSessionMessage(tab.id, 'user', { prompt, batch_id: batch.id }))
      .then(
        () => undefined,
        (err) => console.warn('[session] append user message failed:', err),
      );
    promptStored.set(batch.id, stored);

    const prior = tab.batches;
    host.dispatch({ type: 'batch_add', tabId: tab.id, batch });
    streamingBatches.start(tab.id, batch.id);
    host.dispatch({ type: 'set_agent_running', tabId: tab.id, running: true });
    streamedText.clear(tab.id);
    host.dispatch({ type: 'set_status', tabId: tab.id, phase: 'thinking', message: 'Connecting to Claude…' });
    host.clearPromptDraft(tab.id);
    touchedCells.set(batch.id, []);

    try {
      const grid = host.gridOf(tab.id);
      const workbookContext = buildWorkbookContext(tab.path, grid);
      const focus = buildFocusBlock(prompt, grid, host.sendSelection());
      if (focus) workbookContext.focus = focus;
      await startAgentTurn({
        tabId: tab.id,
        batchId: batch.id,
        prompt,
        workbookContext,
        priorBatchesContext: buildPriorBatchesContext(prior),
      });
    } catch (err) {
      const text = errorText(err);
      host.dispatch({ type: 'set_status', tabId: tab.id, phase: 'error', message: `Agent error: ${text}` });
      host.dispatch({ type: 'set_agent_running', tabId: tab.id, running: false });
      commitStreamingBatch(tab.id, batch.id);
      host.dispatch({ type: 'batch_set_error', tabId: tab.id, batchId: batch.id, error: `Agent error: ${text}` });
      host.dispatch({ type: 'batch_finalize', tabId: tab.id, batchId: batch.id });
      host.toast({ title: 'Agent error', description: text, status: 'error', duration: 5000 });
      // The request stays in the session with how it ended.
      void persistFinishedBatch(tab.id, batch.id, '', 0);
    }
  }

  /**
   * Stores how a batch ended (finished, stopped or failed) after its prompt:
   * the reply text and the batch record, which a resumed session shows for review.
   * Auto-apply takes only batches that ended without an error.
   */
  async function persistFinishedBatch(tabId: string, batchId: string, text: string, touched: number): Promise<void> {
    await promptStored.get(batchId);
    promptStored.delete(batchId);
    try {
      if (text !== '') {
        host.dispatch({ type: 'batch_set_agent_text', tabId, batchId, agentText: text });
        await appendSessionMessage(tabId, 'agent_text', { text });
      }
      const tab = tabOf(tabId);
      const batch = batchOf(tab, batchId);
      if (tab && batch) {
        const { agent_text: _dropped, ...rest } = batch;
        const record: ChangeBatch = { ...rest, ...(text !== '' ? { agent_text: text } : {}), status: 'pending' };
        await appendSessionMessage(tabId, 'agent_batch', { batch: orderedBatch(record) });
        if (tab.batches.length === 1 && tab.name === heuristicSessionTitle(batch.prompt)) {
          await requestTitle(tab, batch);
        }
      }
    } catch (err) {
      console.warn('[session] persist on done failed:', err);
    }
    if (host.autoApply() && touched > 0 && !batchOf(tabOf(tabId), batchId)?.error) await acceptBatch(tabId, batchId);
  }

  async function requestTitle(tab: WorkbookTab, batch: ChangeBatch): Promise<void> {
    const heuristic = heuristicSessionTitle(batch.prompt);
    let title: string;
    try {
      title = ((await generateSessionTitle(batch.prompt, batch.justification || null)) ?? '').trim();
    } catch (err) {
      console.warn('[session] generate_session_title failed:', err);
      return;
    }
    const now = tabOf(tab.id);
    if (title === '' || !now || now.name !== heuristic) return;
    host.dispatch({ type: 'set_name', tabId: tab.id, name: title });
    void upsertSession(tab.id, title, now.path).catch((err) => console.warn('[session] upsert with llm title failed:', err));
  }

  // Any edit is in the grid and would be saved (a width as much as a value).
  function gridChangedByBatch(tabId: string): void {
    host.dispatch({ type: 'mark_dirty', tabId, dirty: true });
    const tab = tabOf(tabId);
    if (tab) void host.snapshotDraft(tab).catch((err) => console.warn('[snapshot] draft failed:', err));
  }

  function finishBatch(event: Extract<AgentEvent, { kind: 'done' }>): void {
    const { tab_id: tabId, batch_id: batchId } = event;
    commitStreamingBatch(tabId, batchId);
    const wasStopped = stopped.has(batchId) || event.stop_reason === 'stopped';
    host.dispatch({ type: 'batch_finalize', tabId, batchId, ...(wasStopped ? { stopped: true } : {}) });
    host.dispatch({ type: 'set_agent_running', tabId, running: false });
    stopped.delete(batchId);
    const touched = touchedCells.get(batchId)?.length ?? 0;
    const edits = batchOf(tabOf(tabId), batchId)?.mutations.length ?? 0;
    const status = wasStopped ? stoppedStatusMessage(edits) : batchStatusMessage('pending', edits);
    host.dispatch({ type: 'set_status', tabId, phase: 'done', message: status });
    host.dispatch({
      type: 'set_tokens',
      tabId,
      input: event.input_tokens,
      output: event.output_tokens,
      cacheRead: event.cache_read_tokens,
      cacheCreation: event.cache_creation_tokens,
    });
    void addSessionTokens(tabId, event.input_tokens, event.output_tokens, event.cache_read_tokens, event.cache_creation_tokens).catch(
      (err) => console.warn('[session] add_tokens failed:', err),
    );
    if (edits > 0) gridChangedByBatch(tabId);
    const text = (agentTextByBatch.get(batchId) ?? '').trim();
    agentTextByBatch.delete(batchId);
    void persistFinishedBatch(tabId, batchId, text, touched);
  }

  function failBatch(event: Extract<AgentEvent, { kind: 'error' }>): void {
    const { tab_id: tabId, batch_id: batchId } = event;
    const message = readableAgentError(event.message);
    commitStreamingBatch(tabId, batchId);
    host.dispatch({ type: 'batch_set_error', tabId, batchId, error: message });
    host.dispatch({ type: 'batch_finalize', tabId, batchId });
    host.dispatch({ type: 'set_agent_running', tabId, running: false });
    host.dispatch({ type: 'set_status', tabId, phase: 'error', message: message.slice(0, STATUS_ERROR_LENGTH) });
    stopped.delete(batchId);
    // What the agent said before the failure stays in its bubble.
    const said = (agentTextByBatch.get(batchId) ?? '').trim();
    if (said !== '') host.dispatch({ type: 'batch_set_agent_text', tabId, batchId, agentText: said });
    agentTextByBatch.delete(batchId);
    // The edits made before the failure stay in the grid for review: the tab holds what its file does not.
    if ((batchOf(tabOf(tabId), batchId)?.mutations.length ?? 0) > 0) gridChangedByBatch(tabId);
    host.toast({ title: 'Agent error', description: message, status: 'error', duration: 6000 });
    void persistFinishedBatch(tabId, batchId, said, touchedCells.get(batchId)?.length ?? 0);
  }

  function handleAgentEvent(event: AgentEvent): void {
    const tabId = event.tab_id;
    if (event.kind === 'text_delta') {
      // After Stop nothing more of the reply is shown; the native side has ended its request.
      if (stopped.has(event.batch_id)) return;
      agentTextByBatch.set(event.batch_id, (agentTextByBatch.get(event.batch_id) ?? '') + event.delta);
      streamText.add(tabId, event.delta);
      return;
    }
    console.log('[agent] event:', event);
    // Every other event comes after the text streamed before it.
    streamText.flush(tabId);
    switch (event.kind) {
      case 'started':
        streamedText.clear(tabId);
        host.dispatch({ type: 'set_status', tabId, phase: 'thinking', message: 'Claude is thinking…' });
        return;
      case 'tool_refused':
        // Told in the agent's turn, as the model was told it; nothing reaches the grid.
        if (stopped.has(event.batch_id)) return;
        host.dispatch({ type: 'batch_add_refused_call', tabId, batchId: event.batch_id, call: { tool: event.name, reason: event.reason } });
        return;
      case 'tool_call':
        countWaiting(tabId, 1);
        void queue.enqueue(tabId, () => {
          countWaiting(tabId, -1);
          return executeToolCall(event, toolContext);
        });
        return;
      // The end of a batch waits for the calls already queued for its tab, so
      // the batch is complete when it is counted, stored and maybe accepted.
      case 'done':
        void queue.enqueue(tabId, () => finishBatch(event));
        return;
      case 'error':
        void queue.enqueue(tabId, () => failBatch(event));
        return;
    }
  }

  async function recordStatus(
    tab: WorkbookTab,
    record: ChangeBatch,
    onLogFailure: ((err: unknown) => void) | null,
    sessionWarning: string,
  ): Promise<void> {
    // The grid paints what the review changed first: writing out the record
    // of a big batch (twice) costs about as much as walking its cells back.
    await host.gridOf(tab.id)?.whenSettled();
    try {
      await appendChangeBatch(tab.path, serializeChangeBatch(record));
    } catch (err) {
      onLogFailure?.(err);
    }
    try {
      await appendSessionMessage(tab.id, 'agent_batch', { batch: orderedBatch(record) });
    } catch (err) {
      console.warn(sessionWarning, err);
    }
  }

  const logFailureToast = (err: unknown) =>
    host.toast({ title: 'Change log write failed', description: errorText(err), status: 'warning' });

  /**
   * Takes a batch's edits back ('undo': reject, undo) or applies them again
   * ('redo'). The grid steps the workbook's history recorded for the batch go
   * back and forth exactly (rows it inserted are removed again, rows it
   * deleted come back with what they held); a batch reviewed in an earlier
   * run is walked from its records, which records the steps for the next time.
   * Nothing later is overwritten: when a later edit touched what the batch
   * touched, the walk is refused and the person is told which edits stand in
   * the way. A refusal or a failure is told, and the batch keeps its state.
   */
  function walkBatch(tabId: string, batch: ChangeBatch, direction: 'undo' | 'redo', verb: string): boolean {
    const grid = host.gridOf(tabId);
    if (!grid) return true;
    const refuse = (why: string) => {
      const notice = `${verb} refused: ${why}`;
      host.dispatch({ type: 'batch_set_notice', tabId, batchId: batch.id, notice });
      host.toast({ title: `${verb} refused`, description: `${why.charAt(0).toUpperCase()}${why.slice(1)}`, status: 'warning', duration: 8000 });
      return false;
    };
    try {
      const steps = grid.reviewSteps(batch.id);
      const recorded = direction === 'undo' ? steps.applied > 0 : steps.takenBack > 0;
      const obstacles = recorded ? grid.stepObstacles(batch.id, direction) : grid.stepObstacles(batch.id, direction, footprintOfBatch(batch));
      if (obstacles.length > 0) {
        const promptOf = (id: string) => tabOf(tabId)?.batches.find((b) => b.id === id)?.prompt ?? null;
        return refuse(`other edits of the same cells stand in the way: ${obstacleText(obstacles, promptOf)}. Undo or redo those first.`);
      }
      if (recorded) {
        if (direction === 'undo') grid.undoSteps(batch.id);
        else grid.redoSteps(batch.id);
      } else if (direction === 'undo') {
        const reason = unwalkableReason(batch);
        if (reason) return refuse(reason);
        grid.authoredBy(batch.id, () => restoreBatch(grid, batch), { takenBack: true });
      } else {
        grid.authoredBy(batch.id, () => reapplyBatch(grid, batch));
      }
      if (direction === 'undo') grid.logTakenBack(batch.id, batch.mutations);
      else grid.logApplied(batch.id, batch.mutations);
      host.dispatch({ type: 'batch_set_notice', tabId, batchId: batch.id, notice: null });
      return true;
    } catch (err) {
      console.warn('[agent] grid walk failed:', err);
      host.toast({
        title: `${verb} failed`,
        description: `The batch stays ${batch.status}. The grid stopped part-way, so some cells may already show their earlier state: ${errorText(err)}`,
        status: 'error',
        duration: 8000,
      });
      return false;
    }
  }

  /** The status line follows the tab's latest batch. */
  function statusFollows(tabId: string, batch: ChangeBatch, status: BatchStatus): void {
    const tab = tabOf(tabId);
    if (!tab || tab.agentRunning || tab.batches.at(-1)?.id !== batch.id) return;
    host.dispatch({ type: 'set_status', tabId, phase: 'done', message: batchStatusMessage(status, batch.mutations.length) });
  }

  async function acceptBatch(tabId: string, batchId: string): Promise<void> {
    const tab = tabOf(tabId);
    if (!tab) return;
    const batch = batchOf(tab, batchId);
    touchedCells.delete(batchId);
    host.dispatch({ type: 'batch_accept', tabId, batchId });
    clearStreamText(tabId);
    if (!batch) return;
    // A save made while the batch was pending left out what a save writes only for accepted batches.
    if (acceptChangesSave(batch)) host.dispatch({ type: 'mark_dirty', tabId, dirty: true });
    statusFollows(tabId, batch, 'accepted');
    await recordStatus(tab, { ...batch, status: 'accepted' }, logFailureToast, '[session] persist accept failed:');
  }

  async function rejectBatch(tabId: string, batchId: string): Promise<void> {
    const tab = tabOf(tabId);
    if (!tab) return;
    const batch = batchOf(tab, batchId);
    if (batch && !walkBatch(tabId, batch, 'undo', 'Reject')) return;
    touchedCells.delete(batchId);
    host.dispatch({ type: 'batch_reject', tabId, batchId });
    clearStreamText(tabId);
    if (!batch) return;
    // A save made while it was pending wrote its edits, which the grid no longer holds.
    if ((batch.mutations?.length ?? 0) > 0) host.dispatch({ type: 'mark_dirty', tabId, dirty: true });
    statusFollows(tabId, batch, 'rejected');
    await recordStatus(tab, { ...batch, status: 'rejected' }, null, '[session] persist reject failed:');
  }

  async function undoBatch(tabId: string, batchId: string): Promise<void> {
    const tab = tabOf(tabId);
    const batch = batchOf(tab, batchId);
    if (!tab || !batch || batch.status !== 'accepted') return;
    if (!walkBatch(tabId, batch, 'undo', 'Undo')) return;
    host.dispatch({ type: 'batch_reject', tabId, batchId });
    host.dispatch({ type: 'mark_dirty', tabId, dirty: true });
    statusFollows(tabId, batch, 'rejected');
    await recordStatus(tab, { ...batch, status: 'rejected' }, logFailureToast, '[session] persist undo failed:');
    const n = batch.mutations.length;
    host.toast({ title: 'Undone', description: `Reverted ${plural(n, 'edit')}.`, status: 'info', duration: 2000 });
  }

  async function redoBatch(tabId: string, batchId: string): Promise<void> {
    const tab = tabOf(tabId);
    const batch = batchOf(tab, batchId);
    if (!tab || !batch || batch.status !== 'rejected') return;
    if (!walkBatch(tabId, batch, 'redo', 'Redo')) return;
    host.dispatch({ type: 'batch_accept', tabId, batchId });
    host.dispatch({ type: 'mark_dirty', tabId, dirty: true });
    statusFollows(tabId, batch, 'accepted');
    await recordStatus(tab, { ...batch, status: 'accepted' }, logFailureToast, '[session] persist redo failed:');
    const n = batch.mutations.length;
    host.toast({ title: 'Redone', description: `Re-applied ${plural(n, 'edit')}.`, status: 'info', duration: 2000 });
  }

  /** Stops the running batch of the tab (the active tab when none is named). */
  async function stopAgent(tabId?: string): Promise<void> {
    const state = host.getState();
    const tab = findTab(state, tabId ?? state.activeTabId);
    const streaming = tab?.batches.find((b) => b.status === 'streaming');
    if (!tab || !streaming) return;
    // From now on the batch's calls are answered without touching the grid and its text is not shown.
    stopped.add(streaming.id);
    try {
      await stopAgentTurn(streaming.id);
    } catch (err) {
      console.warn('[agent] stop failed:', err);
    }
  }

  return {
    submitPrompt,
    handleAgentEvent,
    acceptBatch,
    rejectBatch,
    undoBatch,
    redoBatch,
    stopAgent,
    /** The text streamed into each tab's reply so far. */
    streamedText,
    /** The edits and status line of each tab's streaming batch so far. */
    streamingBatches,
    /** Tool calls queued or running over all tabs (the draft autosave skips its round while above 0). */
    toolCallsInFlight: () => queue.toolCallsInFlight,
  };
}

export type AgentController = ReturnType<typeof createAgentController>;
