import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { Check, ChevronDown, Send, Square, SquareDashedMousePointer, X, Zap } from 'lucide-react';
import type { WorkbookTab } from '../workbook/records';
import { BatchCard } from './BatchCard';
import {
  AutoToggle,
  Avatar,
  Bubble,
  Composer,
  ComposerRow,
  ComposerTopRow,
  Empty,
  Header,
  HeaderFile,
  InflightProse,
  Input,
  ModeItem,
  ModeItemDesc,
  ModeItemTitle,
  ModeMenu,
  ModeMenuWrap,
  Panel,
  SelectionChip,
  SelectionChipDismiss,
  SendButton,
  StopBtn,
  Thread,
} from './chatStyles';
import { isCommandKey, shortcutText } from '../platformKeys';
import { enterSends } from './composerKeys';
import type { StreamedText } from './streamedText';
import type { StreamingBatches } from './streamingBatches';
import { color } from '../styles/tokens';
import { StepSpinner } from '../styles/StepSpinner';

export interface ChatPanelProps {
  tab: WorkbookTab | null;
  /** The text the agent streams into each tab's running batch. */
  streamedText: StreamedText;
  /** The edits of each tab's streaming batch so far. */
  streamingBatches: StreamingBatches;
  prompt: string;
  onPromptChange: (text: string) => void;
  onSubmit: () => void;
  onStop: () => void;
  onAccept: (batchId: string) => void;
  onReject: (batchId: string) => void;
  onUndo: (batchId: string) => void;
  onRedo: (batchId: string) => void;
  selectionLabel: string | null;
  onDismissSelection: () => void;
  autoApply: boolean;
  onSetAutoApply: (auto: boolean) => void;
}

const MODES = [
  {
    auto: false,
    title: 'Manual',
    desc: 'Edits show in the sheet as the agent makes them, and wait for your review: Accept keeps a batch, Reject takes it back. Safer for unfamiliar prompts.',
  },
  {
    auto: true,
    title: 'Auto',
    desc: `Edits apply immediately as the agent finishes a turn. ${shortcutText('Z')} still undoes anything. Best when you trust the prompt and want flow.`,
  },
];

/**
 * The conversation of the active tab and the composer that sends the next
 * request. Rendered again only when its own props change (the workspace keeps
 * its handlers stable).
 */
export const ChatPanel = memo(function ChatPanel(props: ChatPanelProps) {
  const { tab, streamedText, streamingBatches, prompt, onPromptChange, onSubmit, onStop, selectionLabel, onDismissSelection, autoApply, onSetAutoApply } = props;
  const [menuOpen, setMenuOpen] = useState(false);
  const [expanded, setExpanded] = useState<Record<string, boolean>>({});
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const threadRef = useRef<HTMLDivElement>(null);
  const toggleRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  // The cards' handlers stay the same between renders, so a change of one
  // batch renders only its card.
  const latest = useRef(props);
  latest.current = props;
  const cardActions = useMemo(
    () => ({
      onToggleExpand: (batchId: string) => setExpanded((map) => ({ ...map, [batchId]: !map[batchId] })),
      onAccept: (batchId: string) => latest.current.onAccept(batchId),
      onReject: (batchId: string) => latest.current.onReject(batchId),
      onUndo: (batchId: string) => latest.current.onUndo(batchId),
      onRedo: (batchId: string) => latest.current.onRedo(batchId),
      onReplyGrew: () => {
        const thread = threadRef.current;
        if (thread) thread.scrollTop = thread.scrollHeight;
      },
    }),
    [],
  );

  const running = !!tab?.agentRunning;
  const streamingBatch = tab?.batches.find((b) => b.status === 'streaming') ?? null;
  const canSend = !!tab && prompt.trim() !== '';

  // Follow the thread: new batches and a finished batch's edits scroll to the
  // bottom (streamed text and a streaming batch's edits: onReplyGrew).
  const changeKey = `${tab?.id}|${tab?.batches.length ?? 0}|${streamingBatch?.mutations.length ?? 0}`;
  useLayoutEffect(() => {
    const thread = threadRef.current;
    if (thread) thread.scrollTop = thread.scrollHeight;
  }, [changeKey]);

  const fitInput = () => {
    const input = inputRef.current;
    if (!input) return;
    input.style.height = 'auto';
    input.style.height = `${input.scrollHeight}px`;
  };
  useLayoutEffect(fitInput, [prompt]);

  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (isCommandKey(event) && event.key.toLowerCase() === 'k') {
        event.preventDefault();
        inputRef.current?.focus();
        inputRef.current?.select();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  useEffect(() => {
    if (!menuOpen) return;
    const onDown = (event: MouseEvent) => {
      const target = event.target as Node;
      if (toggleRef.current?.contains(target) || menuRef.current?.contains(target)) return;
      setMenuOpen(false);
    };
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape') setMenuOpen(false);
    };
    window.addEventListener('mousedown', onDown);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('mousedown', onDown);
      window.removeEventListener('keydown', onKey);
    };
  }, [menuOpen]);

  const onInputKey = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const press = { key: event.key, shiftKey: event.shiftKey, isComposing: event.nativeEvent.isComposing, keyCode: event.keyCode };
    if (!enterSends(press, running, prompt)) return;
    event.preventDefault();
    onSubmit();
  };

  const placeholder = !tab
    ? 'Open a workbook first…'
    : running
      ? 'Agent is working…'
      : `Ask the agent to edit this spreadsheet…  (${shortcutText('K')})`;

  return (
    <Panel data-testid="chat-panel">
      <Header>
        <span>Conversation</span>
        {tab && <HeaderFile>{tab.filename}</HeaderFile>}
      </Header>
      <Thread ref={threadRef} data-testid="chat-thread">
        {!tab && (
          <Empty>
            Open a workbook with <b>Open existing</b>, or start one with <b>New blank</b>.
            <br />
            Then ask the agent to edit it.
          </Empty>
        )}
        {tab && tab.batches.length === 0 && !running && (
          <Empty>
            Ready when you are.
            <br />
            Try: <i>"Build a simple income model for 2022–2025"</i>
          </Empty>
        )}
        {tab?.batches.map((batch) => (
          <BatchCard
            key={batch.id}
            batch={batch}
            streamedText={streamedText}
            streamingBatches={streamingBatches}
            tabId={tab.id}
            expanded={!!expanded[batch.id] || batch.status === 'streaming'}
            {...cardActions}
          />
        ))}
        {tab && running && !streamingBatch && (
          <Bubble>
            <Avatar>A</Avatar>
            <InflightProse>
              <StepSpinner size={11} /> {tab.statusMessage || 'Thinking…'}
            </InflightProse>
          </Bubble>
        )}
      </Thread>
      <Composer>
        <ComposerTopRow>
          <ModeMenuWrap>
            <AutoToggle
              ref={toggleRef}
              $auto={autoApply}
              title="Click to switch between auto and manual modes"
              onClick={() => setMenuOpen((open) => !open)}
              data-testid="mode-toggle"
            >
              <Zap size={9} fill={autoApply ? 'currentColor' : 'none'} />
              {autoApply ? 'Auto' : 'Manual'}
              <ChevronDown size={9} style={{ opacity: 0.7 }} />
            </AutoToggle>
            {menuOpen && (
              <ModeMenu ref={menuRef} data-testid="mode-menu">
                {MODES.map((mode) => (
                  <ModeItem
                    key={mode.title}
                    $active={mode.auto === autoApply}
                    onClick={() => {
                      onSetAutoApply(mode.auto);
                      setMenuOpen(false);
                    }}
                  >
                    <ModeItemTitle>
                      {mode.auto === autoApply && <Check size={11} color={color.info} />}
                      {mode.title}
                    </ModeItemTitle>
                    <ModeItemDesc>{mode.desc}</ModeItemDesc>
                  </ModeItem>
                ))}
              </ModeMenu>
            )}
          </ModeMenuWrap>
          {selectionLabel && (
            <SelectionChip
              title="The agent will treat this range as the primary edit target. Click × to skip sending it."
              data-testid="selection-chip"
            >
              <SquareDashedMousePointer size={11} />
              Selected: {selectionLabel}
              <SelectionChipDismiss
                title="Don't pass this selection to the agent"
                aria-label="Dismiss selection"
                onClick={onDismissSelection}
              >
                <X size={9} />
              </SelectionChipDismiss>
            </SelectionChip>
          )}
        </ComposerTopRow>
        <ComposerRow>
          <Input
            ref={inputRef}
            rows={1}
            value={prompt}
            disabled={!tab}
            placeholder={placeholder}
            onChange={(e) => {
              if (tab) onPromptChange(e.target.value);
            }}
            onInput={fitInput}
            onKeyDown={onInputKey}
            data-testid="prompt-input"
          />
          {running ? (
            <StopBtn title={`Stop (${shortcutText(".")})`} onClick={onStop} data-testid="stop-button">
              <Square size={14} fill="currentColor" />
            </StopBtn>
          ) : (
            <SendButton title="Send (Enter)" disabled={!canSend} onClick={onSubmit} data-testid="send-button">
              <Send size={14} />
            </SendButton>
          )}
        </ComposerRow>
      </Composer>
    </Panel>
  );
});
