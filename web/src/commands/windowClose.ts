import { invoke, listen, type UnlistenFn } from '../native';

/**
 * The event the native side sends when the application is about to quit: the
 * window closed without a tray icon, the tray's Quit, the session's end or
 * another instance's request. Closing the window into the tray sends nothing.
 */
export const CLOSE_REQUESTED_EVENT = 'tabrelle://close-requested';

/** One close request; a listener that still needs the window marks it handled. */
export interface CloseRequest {
  preventDefault(): void;
}

/** Asks for the window's destruction. */
export async function destroyWindow(): Promise<void> {
  await invoke('plugin:window|destroy', { label: 'main' });
}

/**
 * Subscribes to the quit requests. A request the handler leaves unmarked is
 * completed by asking for the window's destruction, which ends the application.
 */
export function onCloseRequested(handler: (request: CloseRequest) => void): Promise<UnlistenFn> {
  return listen(CLOSE_REQUESTED_EVENT, () => {
    let prevented = false;
    handler({ preventDefault: () => (prevented = true) });
    if (!prevented) void destroyWindow().catch(() => {});
  });
}
