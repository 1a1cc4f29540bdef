import { invoke } from '../native';

export interface SpreadsheetSession {
  id: string;
  name: string;
  workbook_path: string;
  created_at: string;
  updated_at: string;
  last_opened_at: string;
  archived: number; // 0 or 1
  total_input_tokens: number;
  total_output_tokens: number;
  total_cache_read_tokens: number;
  total_cache_creation_tokens: number;
}

export interface SessionMessage {
  id: number;
  session_id: string;
  role: string;
  /** JSON text of the message body. */
  payload: string;
  created_at: string;
}

export async function upsertSession(id: string, name: string, workbookPath: string): Promise<void> {
  await invoke('spreadsheet_session_upsert', { id, name, workbookPath });
}

export async function renameSession(id: string, name: string): Promise<void> {
  await invoke('spreadsheet_session_rename', { id, name });
}

export async function archiveSession(id: string): Promise<void> {
  await invoke('spreadsheet_session_archive', { id });
}

export async function deleteSession(id: string): Promise<void> {
  await invoke('spreadsheet_session_delete', { id });
}

export function listSessions(limit = 50): Promise<SpreadsheetSession[]> {
  return invoke<SpreadsheetSession[]>('spreadsheet_session_list', { limit });
}

export function getSessionMessages(sessionId: string): Promise<SessionMessage[]> {
  return invoke<SessionMessage[]>('spreadsheet_session_get_messages', { sessionId });
}

/** Appends a message; the payload object travels as its JSON text. Resolves with the new id. */
export function appendSessionMessage(sessionId: string, role: string, payload: unknown): Promise<number> {
  return invoke<number>('spreadsheet_session_append_message', {
    sessionId,
    role,
    payload: JSON.stringify(payload),
  });
}

export async function addSessionTokens(
  sessionId: string,
  input: number,
  output: number,
  cacheRead: number,
  cacheCreation: number,
): Promise<void> {
  await invoke('spreadsheet_session_add_tokens', { sessionId, input, output, cacheRead, cacheCreation });
}

/** A short generated title for a session from its first request; the answer may be empty. */
export function generateSessionTitle(prompt: string, justification: string | null): Promise<string> {
  return invoke<string>('generate_session_title', { prompt, justification });
}
