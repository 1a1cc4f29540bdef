/**
 * The only module that talks to the native side.
 *
 * Commands go through the WebKit script message handler `ipc` (a handler with
 * reply: `postMessage` returns a promise). Events arrive through
 * `window.__tabrelle_emit(event, payload)`, which this module installs when it
 * is first imported. See docs/bridge.md.
 */

export type EventHandler<T = unknown> = (payload: T) => void;
export type UnlistenFn = () => Promise<void>;

interface IpcMessage {
  cmd: string;
  args: Record<string, unknown>;
}

interface IpcHandler {
  postMessage(message: IpcMessage): Promise<unknown>;
}

declare global {
  interface Window {
    __tabrelle_emit?: (event: string, payload: unknown) => void;
    webkit?: { messageHandlers?: { ipc?: IpcHandler } };
  }
}

const NO_BRIDGE = 'The native bridge is not available';

/** Turns whatever a rejected call carried into the plain error text. */
export function errorText(err: unknown): string {
  if (err instanceof Error) return err.message;
  return String(err);
}

// The window in the page; globalThis itself in unit tests, which have no DOM.
const host = globalThis as unknown as Window;

function ipcHandler(): IpcHandler | undefined {
  return host.webkit?.messageHandlers?.ipc;
}

/**
 * Calls a native command (or a plugin command such as "plugin:dialog|open").
 * Resolves with the command's JSON result (null when there is none); rejects
 * with the command's error text as a plain string.
 */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const ipc = ipcHandler();
  if (!ipc) throw NO_BRIDGE;
  try {
    const result = await ipc.postMessage({ cmd, args });
    return (result === undefined ? null : result) as T;
  } catch (err) {
    throw errorText(err);
  }
}

// Local registry: event name -> handlers in registration order.
const handlers = new Map<string, Set<EventHandler>>();

function dispatch(event: string, payload: unknown): void {
  const set = handlers.get(event);
  if (!set) return;
  for (const handler of [...set]) {
    try {
      handler(payload);
    } catch (err) {
      console.error(`event handler for "${event}" threw:`, err);
    }
  }
}

host.__tabrelle_emit = dispatch;

/**
 * Subscribes to a native event. The handler is registered locally first, so
 * nothing emitted after the native subscription is missed. The returned
 * function removes it again (locally and on the native side).
 */
export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const own: EventHandler = (payload) => handler(payload as T);
  let set = handlers.get(event);
  if (!set) {
    set = new Set();
    handlers.set(event, set);
  }
  set.add(own);
  const removeLocal = () => {
    const current = handlers.get(event);
    if (!current) return;
    current.delete(own);
    if (current.size === 0) handlers.delete(event);
  };

  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', { event });
  } catch (err) {
    removeLocal();
    throw err;
  }

  let done = false;
  return async () => {
    if (done) return;
    done = true;
    removeLocal();
    await invoke('plugin:event|unlisten', { event, eventId });
  };
}
