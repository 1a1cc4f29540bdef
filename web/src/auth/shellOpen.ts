import { invoke } from '../native';

/** Opens a URL (or path) with the system's handler, e.g. the default browser. */
export async function openWithShell(path: string, openWith?: string): Promise<void> {
  await invoke('plugin:shell|open', openWith === undefined ? { path } : { path, with: openWith });
}
