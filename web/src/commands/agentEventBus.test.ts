import { describe, expect, it, vi } from 'vitest';
import type { EventHandler } from '../native';
import { createAgentEventBus, type AgentEvent } from './agentEventBus';

function fakeListen() {
  const handlers: EventHandler<AgentEvent>[] = [];
  const listen = vi.fn(async (_event: string, handler: EventHandler<AgentEvent>) => {
    handlers.push(handler);
    return async () => {};
  });
  return { listen, emit: (e: AgentEvent) => handlers.forEach((h) => h(e)) };
}

const started: AgentEvent = { kind: 'started', tab_id: 't', batch_id: 'b' };

describe('AgentEventBus', () => {
  it('attaches one native listener and fans events out in subscription order', async () => {
    const native = fakeListen();
    const bus = createAgentEventBus(native.listen);
    const seen: string[] = [];
    const un1 = bus.subscribe((e) => seen.push(`1:${e.kind}`));
    bus.subscribe((e) => seen.push(`2:${e.kind}`));
    await Promise.resolve();
    expect(native.listen).toHaveBeenCalledTimes(1);
    expect(native.listen.mock.calls[0][0]).toBe('spreadsheet:event');

    native.emit(started);
    un1();
    native.emit({ kind: 'text_delta', tab_id: 't', batch_id: 'b', delta: 'x' });
    bus.subscribe(() => seen.push('3'));
    expect(native.listen).toHaveBeenCalledTimes(1);
    expect(seen).toEqual(['1:started', '2:started', '2:text_delta']);
  });

  it('keeps delivering to later subscribers when one throws', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const native = fakeListen();
    const bus = createAgentEventBus(native.listen);
    const seen: AgentEvent[] = [];
    bus.subscribe(() => {
      throw new Error('boom');
    });
    bus.subscribe((e) => seen.push(e));
    native.emit(started);
    expect(seen).toEqual([started]);
    expect(error.mock.calls[0][0]).toBe('agent event handler threw:');
    error.mockRestore();
  });

  it('tries to attach again after the native listener failed', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const listen = vi.fn().mockRejectedValueOnce('no bridge').mockResolvedValue(async () => {});
    const bus = createAgentEventBus(listen);
    bus.subscribe(() => {});
    await new Promise((r) => setTimeout(r, 0));
    bus.subscribe(() => {});
    expect(listen).toHaveBeenCalledTimes(2);
    expect(warn).toHaveBeenCalledWith('[agent] event listener failed:', 'no bridge');
    warn.mockRestore();
  });
});
