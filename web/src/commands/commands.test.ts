import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import {
  addSessionTokens,
  appendChangeBatch,
  appendSessionMessage,
  archiveSession,
  codexLogin,
  codexLogout,
  codexStatus,
  deleteSession,
  getModel,
  getSessionMessages,
  getSetting,
  listRecoverySnapshots,
  deleteRecoverySnapshot,
  listSessions,
  readDraftSnapshot,
  offerWorkbookFile,
  renameSession,
  sendToolResult,
  setModel,
  setSetting,
  startAgentTurn,
  stopAgentTurn,
  upsertSession,
  writeDraftSnapshot,
  writeWorkbookBytes,
} from './index';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});
afterEach(() => {
  bridge.uninstall();
  vi.restoreAllMocks();
});

const ctx = { path: '/w/a.xlsx', sheets: [{ name: 'S', row_count: 1, column_count: 1, cells_preview: '' }] };

describe('wrappers send their command and argument object', () => {
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ['setSetting', () => setSetting('api_choice', 'claude'), 'vrko_set_setting', { key: 'api_choice', value: 'claude' }],
    ['setModel', () => setModel('claude', 'm'), 'vrko_set_model', { provider: 'claude', model: 'm' }],
    ['codexLogin', () => codexLogin(), 'openai_codex_login', {}],
    ['codexLogout', () => codexLogout(), 'openai_codex_logout', {}],
    ['upsertSession', () => upsertSession('s1', 'N', '/w/a.xlsx'), 'spreadsheet_session_upsert', { id: 's1', name: 'N', workbookPath: '/w/a.xlsx' }],
    ['renameSession', () => renameSession('s1', 'M'), 'spreadsheet_session_rename', { id: 's1', name: 'M' }],
    ['archiveSession', () => archiveSession('s1'), 'spreadsheet_session_archive', { id: 's1' }],
    ['deleteSession', () => deleteSession('s1'), 'spreadsheet_session_delete', { id: 's1' }],
    ['listSessions default', () => listSessions(), 'spreadsheet_session_list', { limit: 50 }],
    ['listSessions', () => listSessions(5), 'spreadsheet_session_list', { limit: 5 }],
    ['getSessionMessages', () => getSessionMessages('s1'), 'spreadsheet_session_get_messages', { sessionId: 's1' }],
    ['appendSessionMessage', () => appendSessionMessage('s1', 'user', { prompt: 'hi "x"' }), 'spreadsheet_session_append_message', { sessionId: 's1', role: 'user', payload: '{"prompt":"hi \\"x\\""}' }],
    ['addSessionTokens', () => addSessionTokens('s1', 1, 2, 3, 4), 'spreadsheet_session_add_tokens', { sessionId: 's1', input: 1, output: 2, cacheRead: 3, cacheCreation: 4 }],
    ['appendChangeBatch', () => appendChangeBatch('/w/a.xlsx', '{"id":"b"}'), 'append_change_batch', { workbookPath: '/w/a.xlsx', batchJson: '{"id":"b"}' }],
    ['writeWorkbookBytes', () => writeWorkbookBytes('/w/a.xlsx', new Uint8Array([0, 1, 255])), 'write_workbook_file', { path: '/w/a.xlsx', bytesB64: 'AAH/' }],
    ['listRecoverySnapshots', () => listRecoverySnapshots(), 'list_recovery_snapshots', {}],
    ['deleteRecoverySnapshot', () => deleteRecoverySnapshot('t1'), 'delete_recovery_snapshot', { tabId: 't1' }],
    ['writeDraftSnapshot', () => writeDraftSnapshot('untitled-abcdefgh', { id: 'é', sheets: {} }), 'write_workbook_file', { path: 'untitled-abcdefgh.tbsnap', bytesB64: Buffer.from('{"id":"é","sheets":{}}', 'utf8').toString('base64') }],
    ['startAgentTurn without prior text', () => startAgentTurn({ tabId: 't', batchId: 'b', prompt: 'p', workbookContext: ctx }), 'spreadsheet_agent_turn', { tabId: 't', batchId: 'b', prompt: 'p', workbookContext: ctx, priorBatchesContext: '' }],
    ['startAgentTurn', () => startAgentTurn({ tabId: 't', batchId: 'b', prompt: 'p', workbookContext: ctx, priorBatchesContext: 'prior' }), 'spreadsheet_agent_turn', { tabId: 't', batchId: 'b', prompt: 'p', workbookContext: ctx, priorBatchesContext: 'prior' }],
    ['stopAgentTurn', () => stopAgentTurn('b'), 'spreadsheet_agent_stop', { batchId: 'b' }],
    ['sendToolResult', () => sendToolResult('tu1', { cells: [{ cell: 'A1', value: 1, formula: null }] }), 'spreadsheet_tool_result', { toolUseId: 'tu1', content: '{"cells":[{"cell":"A1","value":1,"formula":null}]}' }],
  ])('%s', async (_name, call, cmd, args) => {
    bridge.answer(cmd, null);
    await call();
    expect(bridge.calls).toEqual([{ cmd, args }]);
  });
});

describe('results', () => {
  it('passes answers through', async () => {
    bridge.answer('vrko_get_setting', '1');
    bridge.answer('vrko_get_model', 'gpt-5');
    bridge.answer('openai_codex_status', { logged_in: true, account_id: 'acc', expires_ms: 5 });
    bridge.answer('spreadsheet_session_append_message', 42);
    bridge.answer('offer_workbook_file', { url: 'tabrelle://localhost/handoff/ab', size: 4 });
    expect(await getSetting('vrko_auto_apply')).toBe('1');
    expect(await getModel('openai-codex')).toBe('gpt-5');
    expect(await codexStatus()).toEqual({ logged_in: true, account_id: 'acc', expires_ms: 5 });
    expect(await appendSessionMessage('s', 'user', {})).toBe(42);
    expect(await offerWorkbookFile('/w/a.xlsx')).toEqual({ url: 'tabrelle://localhost/handoff/ab', size: 4 });
  });

  it('reads that have a harmless default warn and return empty text', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    bridge.fail('vrko_get_setting', 'DB error: locked');
    bridge.fail('vrko_get_model', 'DB error: locked');
    expect(await getSetting('api_choice')).toBe('');
    expect(await getModel('claude')).toBe('');
    expect(warn.mock.calls[0]).toEqual(['[settings] get failed:', 'api_choice', 'DB error: locked']);
    expect(warn.mock.calls[1]).toEqual(['[settings] get model failed:', 'claude', 'DB error: locked']);
  });

  it('other failures reach the caller as the command error text', async () => {
    bridge.fail('vrko_set_model', "unknown provider 'x'");
    bridge.fail('offer_workbook_file', 'read failed: No such file');
    bridge.fail('spreadsheet_agent_turn', 'No API key configured');
    await expect(setModel('x', 'm')).rejects.toBe("unknown provider 'x'");
    await expect(offerWorkbookFile('/nope.xlsx')).rejects.toBe('read failed: No such file');
    await expect(startAgentTurn({ tabId: 't', batchId: 'b', prompt: 'p', workbookContext: ctx })).rejects.toBe(
      'No API key configured',
    );
  });
});

describe('readDraftSnapshot', () => {
  const b64 = (text: string | Buffer) => Buffer.from(text).toString('base64');

  it('parses the stored snapshot beside the path', async () => {
    bridge.answer('read_workbook_file', b64('{"id":"d","sheets":{"s":{"id":"s","name":"Ünï"}}}'));
    expect(await readDraftSnapshot('untitled-12345678')).toEqual({ id: 'd', sheets: { s: { id: 's', name: 'Ünï' } } });
    expect(bridge.calls[0].args).toEqual({ path: 'untitled-12345678.tbsnap' });
  });

  it('decodes invalid UTF-8 with replacement characters', async () => {
    bridge.answer('read_workbook_file', b64(Buffer.concat([Buffer.from('{"id":"'), Buffer.from([0xff]), Buffer.from('","sheets":{}}')])));
    expect((await readDraftSnapshot('p'))!.id).toBe('\uFFFD');
  });

  it.each([
    ['missing file', () => bridge.fail('read_workbook_file', 'read failed: not found')],
    ['invalid JSON', () => bridge.answer('read_workbook_file', b64('{not json'))],
    ['not base64', () => bridge.answer('read_workbook_file', '***')],
    ['JSON that is not an object', () => bridge.answer('read_workbook_file', b64('42'))],
    ['a JSON list', () => bridge.answer('read_workbook_file', b64('[{"id":"x"}]'))],
  ])('gives null and logs nothing on %s', async (_name, script) => {
    const warn = vi.spyOn(console, 'warn');
    const error = vi.spyOn(console, 'error');
    script();
    expect(await readDraftSnapshot('p')).toBeNull();
    expect(warn).not.toHaveBeenCalled();
    expect(error).not.toHaveBeenCalled();
  });
});
