import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from './testing/fakeBridge';
import { invoke, listen } from './native';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});
afterEach(() => bridge.uninstall());

describe('invoke', () => {
  it('sends the command name and arguments and resolves with the answer', async () => {
    bridge.answer('vrko_get_setting', (args) => `value of ${args.key}`);
    await expect(invoke('vrko_get_setting', { key: 'api_choice' })).resolves.toBe('value of api_choice');
    expect(bridge.calls).toEqual([{ cmd: 'vrko_get_setting', args: { key: 'api_choice' } }]);
  });

  it('resolves with null when the command returns nothing', async () => {
    bridge.answer('logout_user', undefined);
    await expect(invoke('logout_user')).resolves.toBeNull();
    expect(bridge.calls[0].args).toEqual({});
  });

  it('rejects with the plain error text', async () => {
    bridge.fail('read_workbook_file', 'read failed: no such file');
    await expect(invoke('read_workbook_file', { path: '/x' })).rejects.toBe('read failed: no such file');
    await expect(invoke('no_such_command')).rejects.toBe('Command no_such_command not found');
  });

  it('rejects with a string rejection unchanged', async () => {
    const g = globalThis as unknown as { webkit: { messageHandlers: { ipc: unknown } } };
    g.webkit.messageHandlers.ipc = { postMessage: () => Promise.reject('plain text') };
    await expect(invoke('anything')).rejects.toBe('plain text');
  });

  it('rejects clearly when there is no native side', async () => {
    bridge.uninstall();
    const g = globalThis as unknown as { webkit?: unknown };
    const saved = g.webkit;
    delete g.webkit;
    await expect(invoke('anything')).rejects.toMatch(/not available/);
    g.webkit = saved;
  });
});

describe('listen', () => {
  it('subscribes natively, delivers events in order and unsubscribes with the native id', async () => {
    bridge.answer('plugin:event|listen', 7);
    const seen: unknown[] = [];
    const unlisten = await listen<{ n: number }>('update-available', (p) => seen.push(p.n));
    expect(bridge.callsOf('plugin:event|listen')).toEqual([{ event: 'update-available' }]);

    bridge.emit('update-available', { n: 1 });
    bridge.emit('other-event', { n: 99 });
    bridge.emit('update-available', { n: 2 });
    expect(seen).toEqual([1, 2]);

    await unlisten();
    bridge.emit('update-available', { n: 3 });
    expect(seen).toEqual([1, 2]);
    expect(bridge.callsOf('plugin:event|unlisten')).toEqual([{ event: 'update-available', eventId: 7 }]);

    await unlisten();
    expect(bridge.callsOf('plugin:event|unlisten')).toHaveLength(1);
  });

  it('keeps other handlers running when one throws', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: string[] = [];
    const u1 = await listen('e', () => {
      throw new Error('boom');
    });
    const u2 = await listen('e', () => seen.push('second'));
    bridge.emit('e', null);
    expect(seen).toEqual(['second']);
    expect(error).toHaveBeenCalled();
    await u1();
    await u2();
    error.mockRestore();
  });

  it('drops the local handler when the native subscription fails', async () => {
    bridge.fail('plugin:event|listen', 'Command plugin:event|listen not allowed by ACL');
    const seen: unknown[] = [];
    await expect(listen('e2', (p) => seen.push(p))).rejects.toBe('Command plugin:event|listen not allowed by ACL');
    bridge.emit('e2', 1);
    expect(seen).toEqual([]);
  });
});
