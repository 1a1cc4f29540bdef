/** The panel layout kept in the page's local storage, with the fallbacks for unusable values. */

export const LAYOUT_KEYS = {
  sidebarOpen: 'vrko_sidebar_open',
  chatOpen: 'vrko_chat_open',
  chatWidth: 'vrko_chat_width',
} as const;

export const CHAT_WIDTH_DEFAULT = 400;
export const CHAT_WIDTH_MIN = 280;
export const CHAT_WIDTH_MAX = 900;

export interface LayoutPrefs {
  sidebarOpen: boolean;
  chatOpen: boolean;
  chatWidth: number;
}

type StorageReader = Pick<Storage, 'getItem'>;
type StorageWriter = Pick<Storage, 'setItem'>;

/** Anything but "0" (a missing key included) counts as open. */
export function parseOpenFlag(text: string | null): boolean {
  return text !== '0';
}

/** The leading integer of the text when it lies in 280-900, else 400 ("320px" reads as 320). */
export function parseChatWidth(text: string | null): number {
  if (text === null) return CHAT_WIDTH_DEFAULT;
  const value = Number.parseInt(text, 10);
  if (!Number.isFinite(value) || value < CHAT_WIDTH_MIN || value > CHAT_WIDTH_MAX) return CHAT_WIDTH_DEFAULT;
  return value;
}

export function clampChatWidth(width: number): number {
  return Math.round(Math.min(CHAT_WIDTH_MAX, Math.max(CHAT_WIDTH_MIN, width)));
}

function readItem(storage: StorageReader | null, key: string): { text: string | null; ok: boolean } {
  try {
    if (!storage) return { text: null, ok: false };
    return { text: storage.getItem(key), ok: true };
  } catch {
    return { text: null, ok: false };
  }
}

/** Reads the three values; storage that is missing or throws gives the defaults. */
export function readLayoutPrefs(storage: StorageReader | null): LayoutPrefs {
  const sidebar = readItem(storage, LAYOUT_KEYS.sidebarOpen);
  const chat = readItem(storage, LAYOUT_KEYS.chatOpen);
  const width = readItem(storage, LAYOUT_KEYS.chatWidth);
  return {
    sidebarOpen: !sidebar.ok || parseOpenFlag(sidebar.text),
    chatOpen: !chat.ok || parseOpenFlag(chat.text),
    chatWidth: width.ok ? parseChatWidth(width.text) : CHAT_WIDTH_DEFAULT,
  };
}

/** Writes the three values; a storage that throws is left alone. */
export function writeLayoutPrefs(storage: StorageWriter | null, prefs: LayoutPrefs): void {
  try {
    if (!storage) return;
    storage.setItem(LAYOUT_KEYS.sidebarOpen, prefs.sidebarOpen ? '1' : '0');
    storage.setItem(LAYOUT_KEYS.chatOpen, prefs.chatOpen ? '1' : '0');
    storage.setItem(LAYOUT_KEYS.chatWidth, String(prefs.chatWidth));
  } catch {
    // A full or refused storage only loses the layout.
  }
}
