import { invoke } from '../native';

export interface CodexStatus {
  logged_in: boolean;
  account_id: string | null;
  expires_ms: number | null;
}

/** Resolves when the ChatGPT sign-in has completed. */
export async function codexLogin(): Promise<void> {
  await invoke('openai_codex_login');
}

export async function codexLogout(): Promise<void> {
  await invoke('openai_codex_logout');
}

export function codexStatus(): Promise<CodexStatus> {
  return invoke<CodexStatus>('openai_codex_status');
}
