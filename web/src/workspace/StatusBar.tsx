import { memo, useEffect, useState } from 'react';
import styled from 'styled-components';
import { useStreamingBatch, type StreamingBatches } from '../agent/streamingBatches';
import { getModel, getSetting, SETTINGS_KEYS } from '../commands/settings';
import { filenameFromPath } from '../workbook/tabState';
import { formatSavedAgo } from './ageText';
import { formatModelLabel, providerForApiChoice } from './modelLabel';
import { color } from '../styles/tokens';

export interface StatusBarProps {
  /** The status line of a tab's streaming batch, shown instead of the tab's while the batch writes. */
  streamingBatches?: StreamingBatches;
  tabId?: string | null;
  workbookPath: string | null;
  dirty: boolean;
  phase: string;
  message: string;
  lastSavedAt: number | null;
  inputTokens?: number;
  outputTokens?: number;
}

const SAVED_AGO_REDRAW_MS = 5_000;
const MODEL_REFRESH_MS = 1_500;

const PHASE_COLOURS: Record<string, string> = {
  thinking: color.brand,
  writing: color.successTint,
  error: color.dangerSolid,
  done: color.textFaint,
};

export function phaseColour(phase: string): string {
  return PHASE_COLOURS[phase] ?? color.raised;
}

/** The message shown: the tab's own, else "Ready" when idle, else the phase's name. */
export function statusMessageText(phase: string, message: string): string {
  if (message !== '') return message;
  return phase === 'idle' ? 'Ready' : phase;
}

const Bar = styled.div`
  display: flex;
  align-items: center;
  gap: 8px;
  min-height: 24px;
  height: 100%;
  box-sizing: border-box;
  padding: 4px 12px;
  border-top: 1px solid ${color.divider};
  background: ${color.base};
  color: ${color.textMuted};
  font-size: 11px;
  white-space: nowrap;
  overflow: hidden;
`;
Bar.displayName = 'Bar';

const Dot = styled.span<{ $colour: string }>`
  flex: 0 0 auto;
  width: 8px;
  height: 8px;
  border-radius: 50%;
  background: ${(p) => p.$colour};
`;
Dot.displayName = 'Dot';

const Message = styled.span`
  overflow: hidden;
  text-overflow: ellipsis;
`;

const FileName = styled.span`
  margin-left: auto;
  color: ${color.textFaint};
`;

const Faint = styled.span`
  color: ${color.textGhost};
`;

/** Reads the model label at mount, every 1.5 s and whenever the window gains focus. */
function useModelLabel(): string {
  const [label, setLabel] = useState('');
  useEffect(() => {
    let gone = false;
    const refresh = async () => {
      const apiChoice = await getSetting(SETTINGS_KEYS.apiChoice);
      const provider = providerForApiChoice(apiChoice);
      const next = provider === null ? '' : formatModelLabel(await getModel(provider), apiChoice);
      if (!gone) setLabel(next);
    };
    void refresh();
    const timer = setInterval(() => void refresh(), MODEL_REFRESH_MS);
    const onFocus = () => void refresh();
    window.addEventListener('focus', onFocus);
    return () => {
      gone = true;
      clearInterval(timer);
      window.removeEventListener('focus', onFocus);
    };
  }, []);
  return label;
}

/** The bottom row: agent phase and message, file and unsaved mark, saved age, tokens, model. */
export const StatusBar = memo(function StatusBar(props: StatusBarProps) {
  const { streamingBatches, tabId, workbookPath, dirty, lastSavedAt, inputTokens, outputTokens } = props;
  const writing = useStreamingBatch(streamingBatches ?? null, tabId ?? null)?.status;
  const phase = writing?.phase ?? props.phase;
  const message = writing?.message ?? props.message;
  const modelLabel = useModelLabel();
  const [, setTick] = useState(0);

  useEffect(() => {
    if (lastSavedAt === null) return;
    const timer = setInterval(() => setTick((t) => t + 1), SAVED_AGO_REDRAW_MS);
    return () => clearInterval(timer);
  }, [lastSavedAt]);

  const file = workbookPath ? filenameFromPath(workbookPath) + (dirty ? ' •' : '') : 'No workbook';
  const hasTokens = inputTokens !== undefined || outputTokens !== undefined;
  return (
    <Bar data-testid="status-bar">
      <Dot $colour={phaseColour(phase)} data-phase={phase} />
      <Message>{statusMessageText(phase, message)}</Message>
      <FileName>{file}</FileName>
      {/* The save's age only describes a workbook with nothing unsaved since. */}
      {lastSavedAt !== null && !dirty && <Faint>{`· saved ${formatSavedAgo(lastSavedAt)}`}</Faint>}
      {hasTokens && <Faint>{`· in ${inputTokens ?? 0} / out ${outputTokens ?? 0}`}</Faint>}
      {modelLabel !== '' && <Faint title="Current LLM model (change in Settings)">{`· ${modelLabel}`}</Faint>}
    </Bar>
  );
});
