import { invoke, listen, type UnlistenFn } from '../native';

/** The event the native side sends when the user closes the window. */
export const CLOSE_REQUESTED_EVENT = 'tabrelle://close-requested';

/**
 * Subscribes to the window's close requests. The native side has already
 * held the close and hidden the window when the handler runs.
 */
export function onCloseRequested(handler: () => void): Promise<UnlistenFn> {
  return listen(CLOSE_REQUESTED_EVENT, () => handler());
}

/** Asks for the window's destruction; the page is not granted it, so this fails. */
export async function destroyWindow(): Promise<void> {
  await invoke('plugin:window|destroy', { label: 'main' });
}
