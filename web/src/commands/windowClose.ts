import { invoke, listen, type UnlistenFn } from '../native';

/** The event the native side sends when the user closes the window. */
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
 * Subscribes to the window's close requests. A request the handler leaves
 * unmarked is completed by asking for the window's destruction: with a tray
 * the native side has hidden the window already and refuses that request;
 * without one it ends the application there.
 */
export function onCloseRequested(handler: (request: CloseRequest) => void): Promise<UnlistenFn> {
  return listen(CLOSE_REQUESTED_EVENT, () => {
    let prevented = false;
    handler({ preventDefault: () => (prevented = true) });
    if (!prevented) void destroyWindow().catch(() => {});
  });
}
