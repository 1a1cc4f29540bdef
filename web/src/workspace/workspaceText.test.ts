import { describe, expect, it } from 'vitest';
import { formatSavedAgo, formatSessionAge } from './ageText';
import { batchesFromMessages } from './batchHistory';
import { parseChatWidth, readLayoutPrefs } from './layoutPrefs';
import { formatModelLabel } from './modelLabel';
import { resolveShortcut, type ShortcutContext } from './shortcuts';
import { truncateNotes } from './updateNotes';

describe('chat width from storage', () => {
  it.each([
    [null, 400],
    ['', 400],
    ['abc', 400],
    ['250', 400],
    ['279', 400],
    ['280', 280],
    ['320px', 320],
    ['900', 900],
    ['901', 400],
    ['950', 400],
    ['-300', 400],
    ['  512', 512],
  ])('%j reads as %i', (stored, width) => {
    expect(parseChatWidth(stored)).toBe(width);
  });

  it('storage that throws gives the defaults; anything but "0" is open', () => {
    const throwing = {
      getItem(): string | null {
        throw new Error('denied');
      },
    };
    expect(readLayoutPrefs(throwing)).toEqual({ sidebarOpen: true, chatOpen: true, chatWidth: 400 });
    const values: Record<string, string> = { vrko_sidebar_open: '0', vrko_chat_open: 'false', vrko_chat_width: '320px' };
    expect(readLayoutPrefs({ getItem: (k) => values[k] ?? null })).toEqual({ sidebarOpen: false, chatOpen: true, chatWidth: 320 });
  });
});

describe('session age', () => {
  const at = (utc: string) => Date.parse(utc);
  it.each([
    ['2025-01-01 10:00:00', '2025-01-01T10:00:59Z', 'just now'],
    ['2025-01-01 10:00:00', '2025-01-01T10:01:29Z', '1m ago'], // 89 s
    ['2025-01-01 10:00:00', '2025-01-01T10:01:30Z', '2m ago'], // 90 s, half up
    ['2025-01-01 10:00:00', '2025-01-01T10:59:30Z', '1h ago'], // 59.5 min round to 60
    ['2025-01-01 10:00:00', '2025-01-02T11:00:00Z', '25h ago'],
    ['2025-01-01 10:00:00', '2025-01-03T09:59:00Z', '2d ago'], // 47 h 59 min -> 48 h -> 2 d
    ['not a time', '2025-01-01T10:00:00Z', ''],
    ['', '2025-01-01T10:00:00Z', ''],
  ])('%s seen at %s reads %j', (updatedAt, now, text) => {
    expect(formatSessionAge(updatedAt, at(now))).toBe(text);
  });
});

describe('saved ago', () => {
  const now = 1_700_000_000_000;
  it.each([
    [0, 'just now'],
    [4_000, 'just now'],
    [4_600, '5s ago'],
    [59_400, '59s ago'],
    [59_600, '1m ago'],
    [89_000, '1m ago'],
    [90_000, '2m ago'],
    [59 * 60_000, '59m ago'],
    [90 * 60_000, '2h ago'],
    [5 * 3_600_000, '5h ago'],
  ])('%i ms ago reads %j', (age, text) => {
    expect(formatSavedAgo(now - age, now)).toBe(text);
  });
});

describe('model label', () => {
  it.each([
    ['', 'openai-codex', 'ChatGPT'],
    ['', 'claude-subscription', 'Claude Pro'],
    ['', 'claude', 'Claude'],
    ['', 'proxy', ''],
    ['', '', ''],
    ['claude-sonnet-4-6', 'claude', 'Sonnet 4.6'],
    ['claude-sonnet-4-5-20250929', 'claude', 'Sonnet 4.5'],
    ['claude-haiku-4-5-20251001', 'claude', 'Haiku 4.5'],
    ['claude-opus-4-7', 'claude-subscription', 'Opus 4.7'],
    ['Claude-Opus-4.1', 'claude', 'Opus 4.1'],
    ['claude-sonnet-4', 'claude', 'Sonnet 4'],
    ['gpt-5.5', 'openai-codex', 'GPT-5.5'],
    ['gpt-5', 'openai-codex', 'GPT-5'],
    ['gpt-5-codex', 'openai-codex', 'GPT-5 Codex'],
    ['GPT-5.1-codex-mini', 'openai-codex', 'GPT-5.1 Codex-mini'],
    ['o3-pro', 'openai-codex', 'o3-pro'],
    ['claude-instant', 'claude', 'claude-instant'],
  ])('%j under %j reads %j', (model, apiChoice, label) => {
    expect(formatModelLabel(model, apiChoice)).toBe(label);
  });
});

describe('release notes truncation', () => {
  it.each([
    ['a'.repeat(220), 'a'.repeat(220)],
    ['a'.repeat(221), 'a'.repeat(219) + '…'],
    ['a'.repeat(215) + ' '.repeat(10), 'a'.repeat(215) + '…'],
    ['short', 'short'],
  ])('%#', (notes, shown) => {
    const result = truncateNotes(notes, 220);
    expect(result).toBe(shown);
    expect(result.length).toBeLessThanOrEqual(220);
  });
});

describe('keyboard shortcuts', () => {
  const ctx: ShortcutContext = {
    isMac: false,
    hasActiveTab: true,
    activeAgentRunning: false,
    tabCount: 3,
    hasUndoableBatch: true,
    hasRedoableBatch: false,
  };
  const key = (k: string, mods: { shift?: boolean; meta?: boolean; ctrl?: boolean; tag?: string } = {}) => ({
    key: k,
    ctrlKey: mods.ctrl ?? !mods.meta,
    metaKey: !!mods.meta,
    shiftKey: !!mods.shift,
    targetTag: mods.tag ?? 'CANVAS',
  });

  it.each([
    ['Ctrl+T opens', key('t'), ctx, 'open', true],
    ['Ctrl+N opens a blank tab', key('n'), ctx, 'new_blank', true],
    ['Ctrl+Shift+N does nothing', key('N', { shift: true }), ctx, null, false],
    ['Meta+N on Linux does nothing', key('n', { meta: true }), ctx, null, false],
    ['Ctrl+W without a tab is left alone', key('w'), { ...ctx, hasActiveTab: false }, null, false],
    ['Ctrl+S without a tab still suppresses the browser save', key('s'), { ...ctx, hasActiveTab: false }, 'save', true],
    ['Ctrl+. without a running agent does nothing', key('.'), ctx, null, false],
    ['Ctrl+Z undoes the last accepted batch', key('z'), ctx, 'undo_batch', true],
    ['Ctrl+Z in a text area is the field\'s', key('z', { tag: 'TEXTAREA' }), ctx, null, false],
    ['Ctrl+Z in an input is the field\'s', key('z', { tag: 'INPUT' }), ctx, null, false],
    ['Ctrl+Shift+Z without a rejected batch is the grid\'s', key('Z', { shift: true }), ctx, null, false],
    ['Ctrl+3 activates the third tab', key('3'), ctx, 'activate', true],
    ['Ctrl+7 with three tabs does nothing', key('7'), ctx, null, false],
  ])('%s', (_name, event, context, kind, prevent) => {
    const decision = resolveShortcut(event, context);
    expect(decision.action?.kind ?? null).toBe(kind);
    expect(decision.preventDefault).toBe(prevent);
  });

  it('uses Cmd on a Mac and ignores Ctrl there', () => {
    expect(resolveShortcut(key('t', { meta: true }), { ...ctx, isMac: true }).action?.kind).toBe('open');
    expect(resolveShortcut(key('t'), { ...ctx, isMac: true }).action).toBeNull();
  });
});

describe('review history from stored messages', () => {
  const batch = (id: string, status: string) => ({ id, status, mutations: [{ type: 'set_cell' }] });
  it('keeps the last version of each batch at its first place and skips what does not parse', () => {
    const messages = [
      { id: 1, role: 'user', payload: '{"text":"hi"}' },
      { id: 2, role: 'agent_batch', payload: JSON.stringify({ batch: batch('a', 'pending') }) },
      { id: 3, role: 'agent_batch', payload: '{not json' },
      { id: 4, role: 'agent_batch', payload: JSON.stringify({ other: 1 }) },
      { id: 5, role: 'agent_batch', payload: JSON.stringify({ batch: batch('b', 'accepted') }) },
      { id: 6, role: 'agent_batch', payload: JSON.stringify({ batch: batch('a', 'rejected') }) },
      { id: 7, role: 'agent_text', payload: '{"text":"done"}' },
    ];
    const replayed = batchesFromMessages(messages as never);
    expect(replayed.map((b) => [b.id, b.status])).toEqual([
      ['a', 'rejected'],
      ['b', 'accepted'],
    ]);
  });
});
