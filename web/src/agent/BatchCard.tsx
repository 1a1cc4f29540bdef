import { memo, useLayoutEffect, useMemo } from 'react';
import { ArrowRight, Check, ChevronDown, ChevronRight, Globe, Redo2, Undo2, User, X } from 'lucide-react';
import type { CellMutation, ChangeBatch } from '../workbook/records';
import {
  AgentError,
  AcceptBtn,
  AgentBox,
  AgentProse,
  Avatar,
  Bubble,
  CardActions,
  CardBox,
  CardCount,
  CardHeader,
  CardTitle,
  CellAddr,
  DiffList,
  DiffRow,
  FetchChip,
  FetchedChips,
  GhostBtn,
  InflightProse,
  MoreRow,
  NewVal,
  OldVal,
  RefusedNote,
  RejectBtn,
  StatusBadge,
  StoppedNote,
  UserBox,
} from './chatStyles';
import {
  batchCountText,
  diffAfterText,
  countText,
  diffCellText,
  fetchedUrlLabel,
  mutationBeforeLabel,
  mutationTargetLabel,
  refusedCallText,
  stoppedText,
} from './describers';
import { shortcutText } from '../platformKeys';
import { color } from '../styles/tokens';
import { StepSpinner } from '../styles/StepSpinner';
import { ProseText } from './ProseText';
import { useStreamedText, type StreamedText } from './streamedText';
import { editsWithAddressesNow } from './addressesNow';
import { useStreamingBatch, type StreamingBatches } from './streamingBatches';

const DIFF_ROWS = 80;

export interface BatchCardProps {
  batch: ChangeBatch;
  /** The tab's streamed text, shown as the reply while the batch streams. */
  streamedText: StreamedText;
  /** The edits of the tab's streaming batch, shown while the batch streams. */
  streamingBatches: StreamingBatches;
  tabId: string;
  expanded: boolean;
  /** The streamed reply grew (the thread follows it). */
  onReplyGrew: () => void;
  onToggleExpand: (batchId: string) => void;
  onAccept: (batchId: string) => void;
  onReject: (batchId: string) => void;
  onUndo: (batchId: string) => void;
  onRedo: (batchId: string) => void;
}

function Reply({ text }: { text: string }) {
  return (
    <AgentProse data-testid="agent-reply">
      <ProseText text={text} />
    </AgentProse>
  );
}

/** The reply as it streams: the only part of the thread a streamed piece renders again. */
function StreamedReply({ source, tabId, onGrew }: { source: StreamedText; tabId: string; onGrew: () => void }) {
  const text = useStreamedText(source, tabId);
  useLayoutEffect(() => {
    if (text !== '') onGrew();
  }, [text, onGrew]);
  return text === '' ? null : <Reply text={text} />;
}

/**
 * One batch in the thread: the request, the agent's reply and the list of
 * proposed edits with the buttons of its status. Everything the model or a
 * page wrote is shown as plain text.
 */
export const BatchCard = memo(function BatchCard({
  batch,
  streamedText,
  streamingBatches,
  tabId,
  expanded,
  onReplyGrew,
  onToggleExpand,
  onAccept,
  onReject,
  onUndo,
  onRedo,
}: BatchCardProps) {
  const streaming = batch.status === 'streaming';
  // While the batch streams, its edits so far live outside the tab state: a
  // tool call renders this card and not the whole thread.
  const live = useStreamingBatch(streaming ? streamingBatches : null, tabId);
  const own = live?.batchId === batch.id ? live : null;
  const mutations = own ? own.mutations : (batch.mutations ?? []);
  const count = useMemo(
    () => (own ? countText(own.mutations.length, own.sheets) : batchCountText(mutations)),
    [own, mutations],
  );
  const shownRows = Math.min(mutations.length, DIFF_ROWS);
  // The thread follows the list while it grows (it stops growing at DIFF_ROWS rows).
  useLayoutEffect(() => {
    if (streaming && shownRows > 0) onReplyGrew();
  }, [streaming, shownRows, onReplyGrew]);
  const reply = batch.agent_text ?? '';
  return (
    <>
      <Bubble $user data-testid="user-bubble">
        <UserBox>{batch.prompt || '(empty prompt)'}</UserBox>
        <Avatar $user>
          <User size={12} />
        </Avatar>
      </Bubble>
      <Bubble data-testid="agent-bubble" data-batch-id={batch.id}>
        <Avatar>A</Avatar>
        <AgentBox>
          {reply ? <Reply text={reply} /> : streaming && <StreamedReply source={streamedText} tabId={tabId} onGrew={onReplyGrew} />}
          {batch.error && <AgentError data-testid="agent-error">{batch.error}</AgentError>}
          {batch.refused_calls?.map((call, i) => (
            <RefusedNote key={i} data-testid="refused-call" title={call.reason}>
              {refusedCallText(call)}
            </RefusedNote>
          ))}
          {batch.stopped && <StoppedNote data-testid="batch-stopped">{stoppedText(mutations.length)}</StoppedNote>}
          {batch.fetched_urls && batch.fetched_urls.length > 0 && (
            <FetchedChips>
              {batch.fetched_urls.map((url, i) => (
                <FetchChip key={i} title={url}>
                  <Globe size={10} />
                  {fetchedUrlLabel(url)}
                </FetchChip>
              ))}
            </FetchedChips>
          )}
          {(mutations.length > 0 || streaming) && (
            <CardBox data-testid="batch-card">
              <CardHeader onClick={() => onToggleExpand(batch.id)}>
                {expanded ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
                <CardTitle>{streaming ? 'Writing…' : 'Proposed changes'}</CardTitle>
                <CardCount data-testid="batch-count">{count}</CardCount>
                <StatusBadge $status={batch.status} data-testid="batch-status">
                  {batch.status}
                </StatusBadge>
              </CardHeader>
              {expanded && mutations.length > 0 && (
                <DiffList data-testid="diff-list">
                  <DiffRows mutations={mutations} rows={shownRows} />
                  {mutations.length > DIFF_ROWS && <MoreRow>… {mutations.length - DIFF_ROWS} more</MoreRow>}
                </DiffList>
              )}
              {!streaming && mutations.length > 0 && (
                <CardButtons batch={batch} onAccept={onAccept} onReject={onReject} onUndo={onUndo} onRedo={onRedo} />
              )}
              {batch.notice && <AgentError data-testid="batch-notice">{batch.notice}</AgentError>}
            </CardBox>
          )}
          {streaming && mutations.length === 0 && (
            <InflightProse>
              <StepSpinner size={11} /> Waiting for the first edit…
            </InflightProse>
          )}
          {batch.justification && <AgentProse data-testid="agent-justification">{batch.justification}</AgentProse>}
        </AgentBox>
      </Bubble>
    </>
  );
});

/**
 * The first `rows` edits as rows. A streaming batch's list grows in place, so
 * the same list with as many rows shown renders nothing again.
 */
const DiffRows = memo(function DiffRows({ mutations, rows }: { mutations: readonly CellMutation[]; rows: number }) {
  return (
    <>
      {editsWithAddressesNow(mutations as CellMutation[], rows).map((m, i) => {
        const after = diffAfterText(m);
        return (
          <DiffRow key={i} data-testid="diff-row">
            <CellAddr>{mutationTargetLabel(m)}</CellAddr>
            <OldVal>{diffCellText(mutationBeforeLabel(m))}</OldVal>
            <ArrowRight size={10} color={color.quiet} style={{ flex: 'none' }} />
            <NewVal title={m.type === 'set_format' ? after : undefined}>{after}</NewVal>
          </DiffRow>
        );
      })}
    </>
  );
});

function CardButtons({ batch, onAccept, onReject, onUndo, onRedo }: Pick<BatchCardProps, 'batch' | 'onAccept' | 'onReject' | 'onUndo' | 'onRedo'>) {
  switch (batch.status) {
    case 'pending':
      return (
        <CardActions>
          <AcceptBtn onClick={() => onAccept(batch.id)}>
            <Check size={11} /> Accept
          </AcceptBtn>
          <RejectBtn onClick={() => onReject(batch.id)}>
            <X size={11} /> Reject
          </RejectBtn>
        </CardActions>
      );
    case 'accepted':
      return (
        <CardActions>
          <GhostBtn title={`Revert this change (${shortcutText('Z')})`} onClick={() => onUndo(batch.id)}>
            <Undo2 size={11} /> Undo
          </GhostBtn>
        </CardActions>
      );
    case 'rejected':
      return (
        <CardActions>
          <GhostBtn title={`Re-apply this change (${shortcutText('Z', { shift: true })})`} onClick={() => onRedo(batch.id)}>
            <Redo2 size={11} /> Redo
          </GhostBtn>
        </CardActions>
      );
    default:
      return null;
  }
}
