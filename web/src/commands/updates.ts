import { invoke, listen, type UnlistenFn } from '../native';

/** What the native side announces when its start-up check finds a newer version. */
export interface UpdateInfo {
  version: string;
  date: string | null;
  body: string | null;
}

export const UPDATE_AVAILABLE_EVENT = 'update-available';

/** Subscribes to update announcements (the native side hands a late listener the last one). */
export function onUpdateAvailable(handler: (info: UpdateInfo) => void): Promise<UnlistenFn> {
  return listen<UpdateInfo>(UPDATE_AVAILABLE_EVENT, handler);
}

/** Checks again, downloads, verifies and installs the update; fails with the native error text. */
export async function installUpdate(): Promise<void> {
  await invoke('install_update');
}

/** Starts the application again; on success this call does not come back. */
export async function relaunchApp(): Promise<void> {
  await invoke('relaunch_app');
}
