/**
 * A stand-in for the native side, for tests: it records every call, answers
 * from scripted handlers and can emit events to the page.
 *
 * Install it before the page (or the module under test) calls `invoke`.
 */

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

/** An answer: a value, or a function of the arguments. Throwing (or a rejected promise) fails the call. */
export type ScriptedAnswer = unknown | ((args: Record<string, unknown>) => unknown);

export interface FakeBridge {
  calls: RecordedCall[];
  /** Sets the answer for a command; later calls replace earlier ones. */
  answer(cmd: string, answer: (args: Record<string, any>) => unknown): void;
  answer(cmd: string, answer: unknown): void;
  /** Makes a command fail with the given error text. */
  fail(cmd: string, errorText: string): void;
  /** Emits a native event to the page, as the native side would. */
  emit(event: string, payload: unknown): void;
  /** Calls of one command, in order. */
  callsOf(cmd: string): Record<string, unknown>[];
  uninstall(): void;
}

interface WindowLike {
  webkit?: { messageHandlers?: Record<string, unknown> };
  __tabrelle_emit?: (event: string, payload: unknown) => void;
}

const FAIL = Symbol('fail');

export function installFakeBridge(target: WindowLike = globalThis as unknown as WindowLike): FakeBridge {
  const calls: RecordedCall[] = [];
  const answers = new Map<string, ScriptedAnswer | { [FAIL]: string }>();
  let nextEventId = 1;

  const ipc = {
    async postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<unknown> {
      const args = JSON.parse(JSON.stringify(message.args ?? {}));
      calls.push({ cmd: message.cmd, args });
      if (message.cmd === 'plugin:event|listen' && !answers.has(message.cmd)) return nextEventId++;
      if (message.cmd === 'plugin:event|unlisten' && !answers.has(message.cmd)) return null;
      if (!answers.has(message.cmd)) throw new Error(`Command ${message.cmd} not found`);
      const answer = answers.get(message.cmd);
      if (answer && typeof answer === 'object' && FAIL in (answer as object)) {
        throw new Error((answer as { [FAIL]: string })[FAIL]);
      }
      const value = typeof answer === 'function' ? await (answer as (a: unknown) => unknown)(args) : answer;
      return value === undefined ? null : value;
    },
  };

  const previous = target.webkit;
  target.webkit = { ...(previous ?? {}), messageHandlers: { ...(previous?.messageHandlers ?? {}), ipc } };

  return {
    calls,
    answer(cmd: string, answer: ScriptedAnswer) {
      answers.set(cmd, answer);
    },
    fail(cmd, errorText) {
      answers.set(cmd, { [FAIL]: errorText });
    },
    emit(event, payload) {
      target.__tabrelle_emit?.(event, JSON.parse(JSON.stringify(payload)));
    },
    callsOf(cmd) {
      return calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
    uninstall() {
      target.webkit = previous;
    },
  };
}
