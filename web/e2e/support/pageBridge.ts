import type { Page } from 'playwright-core';

/**
 * A fake native side for the built page: it runs inside the page (installed
 * before the page's own script) and keeps files, sessions, settings and the
 * dialogs' scripted answers in page memory. Tests steer it through
 * `window.__fake` and read what the page called from `window.__fake.calls`.
 */
export interface FakeState {
  files: Record<string, string>;
  sessions: unknown[];
  messages: Record<string, unknown[]>;
  settings: Record<string, string>;
  models: Record<string, string>;
  openAnswers: unknown[];
  saveAnswers: unknown[];
  failures: Record<string, string>;
  /** Milliseconds a command waits before it answers. */
  delays: Record<string, number>;
}

function fakeNative(initial: FakeState) {
  const fake = {
    ...initial,
    calls: [] as { cmd: string; args: Record<string, unknown> }[],
    codexSignedIn: false,
    listeners: {} as Record<string, number>,
    nextEventId: 1,
    emit(event: string, payload: unknown) {
      (window as any).__tabrelle_emit?.(event, payload);
    },
    callsOf(cmd: string) {
      return fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
  };
  (window as any).__fake = fake;
  const answer = async (cmd: string, args: any): Promise<unknown> => {
    if (fake.delays[cmd]) await new Promise((resolve) => setTimeout(resolve, fake.delays[cmd]));
    if (cmd in fake.failures) throw new Error(fake.failures[cmd]);
    switch (cmd) {
      case 'plugin:event|listen':
        fake.listeners[args.event] = (fake.listeners[args.event] ?? 0) + 1;
        return fake.nextEventId++;
      case 'plugin:event|unlisten':
        fake.listeners[args.event] = Math.max(0, (fake.listeners[args.event] ?? 0) - 1);
        return null;
      case 'plugin:dialog|open':
        return fake.openAnswers.length ? fake.openAnswers.shift() : null;
      case 'plugin:dialog|save':
        return fake.saveAnswers.length ? fake.saveAnswers.shift() : null;
      case 'plugin:window|destroy':
        throw new Error('Command plugin:window|destroy not allowed by ACL');
      case 'read_workbook_file':
        if (!(args.path in fake.files)) throw new Error(`read failed: No such file or directory (os error 2)`);
        return fake.files[args.path];
      case 'offer_workbook_file': {
        // As the native side does: the bytes once, from an address the reader fetches.
        if (!(args.path in fake.files)) throw new Error(`read failed: No such file or directory (os error 2)`);
        const text = atob(fake.files[args.path]);
        const bytes = new Uint8Array(text.length);
        for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
        return { url: URL.createObjectURL(new Blob([bytes])), size: bytes.length };
      }
      case 'write_workbook_file':
        fake.files[args.path] = args.bytesB64;
        return null;
      case 'vrko_get_setting':
        return fake.settings[args.key] ?? '';
      case 'vrko_set_setting':
        fake.settings[args.key] = args.value;
        return null;
      case 'vrko_get_model':
        return fake.models[args.provider] ?? '';
      case 'vrko_set_model':
        fake.models[args.provider] = args.model;
        return null;
      case 'openai_codex_status':
        return { logged_in: fake.codexSignedIn === true, account_id: fake.codexSignedIn ? 'acct-1234567890abcdef' : null, expires_ms: null };
      case 'openai_codex_login':
        fake.codexSignedIn = true;
        return null;
      case 'authenticate_user':
        return { userId: `user-${args.email}`, email: args.email, authToken: args.password, expiresAt: '2027-01-16T10:00:00Z' };
      case 'logout_user':
      case 'plugin:shell|open':
        return null;
      case 'spreadsheet_session_list':
        return fake.sessions;
      case 'spreadsheet_session_get_messages':
        return fake.messages[args.sessionId] ?? [];
      case 'spreadsheet_session_upsert':
      case 'spreadsheet_session_rename':
      case 'spreadsheet_session_append_message':
      case 'append_change_batch':
      case 'install_update':
      case 'relaunch_app':
        return null;
      case 'spreadsheet_session_archive':
      case 'spreadsheet_session_delete':
        fake.sessions = fake.sessions.filter((s: any) => s.id !== args.id);
        return null;
      default:
        throw new Error(`Command ${cmd} not found`);
    }
  };
  (window as any).webkit = {
    messageHandlers: {
      ipc: {
        postMessage(message: { cmd: string; args: Record<string, unknown> }) {
          const args = JSON.parse(JSON.stringify(message.args ?? {}));
          fake.calls.push({ cmd: message.cmd, args });
          return answer(message.cmd, args);
        },
      },
    },
  };
}

export const emptyFakeState = (): FakeState => ({
  files: {},
  sessions: [],
  messages: {},
  settings: {},
  models: {},
  openAnswers: [],
  saveAnswers: [],
  failures: {},
  delays: {},
});

/** Installs the fake before any page script runs. */
export async function installPageBridge(page: Page, state: Partial<FakeState> = {}): Promise<void> {
  await page.addInitScript(fakeNative, { ...emptyFakeState(), ...state });
}
