import { listen, type EventHandler, type UnlistenFn } from '../native';

export const AGENT_EVENT = 'spreadsheet:event';

export type AgentEvent =
  | { kind: 'started'; tab_id: string; batch_id: string }
  | { kind: 'text_delta'; tab_id: string; batch_id: string; delta: string }
  | {
      kind: 'tool_call';
      tab_id: string;
      batch_id: string;
      tool_use_id: string;
      name: string;
      input: Record<string, unknown>;
    }
  | {
      kind: 'done';
      tab_id: string;
      batch_id: string;
      stop_reason: string;
      input_tokens: number;
      output_tokens: number;
      cache_read_tokens: number;
      cache_creation_tokens: number;
    }
  | { kind: 'tool_refused'; tab_id: string; batch_id: string; tool_use_id: string; name: string; reason: string }
  | { kind: 'error'; tab_id: string; batch_id: string; message: string };

export type AgentEventHandler = (event: AgentEvent) => void;

type ListenFn = (event: string, handler: EventHandler<AgentEvent>) => Promise<UnlistenFn>;

/**
 * Fans the agent's event stream out to subscribers. One native listener serves
 * them all: it is attached at the first subscription and kept for the page's
 * lifetime.
 */
export function createAgentEventBus(listenFn: ListenFn = listen) {
  const subscribers: AgentEventHandler[] = [];
  let attached: Promise<unknown> | null = null;

  function deliver(event: AgentEvent): void {
    for (const handler of subscribers.slice()) {
      try {
        handler(event);
      } catch (err) {
        console.error('agent event handler threw:', err);
      }
    }
  }

  function attach(): void {
    if (attached) return;
    attached = listenFn(AGENT_EVENT, deliver).catch((err) => {
      // Let a later subscription try again.
      console.warn('[agent] event listener failed:', err);
      attached = null;
    });
  }

  return {
    subscribe(handler: AgentEventHandler): () => void {
      subscribers.push(handler);
      attach();
      return () => {
        const index = subscribers.indexOf(handler);
        if (index >= 0) subscribers.splice(index, 1);
      };
    },
  };
}

const pageBus = createAgentEventBus();

/** Subscribes to every agent event of the page; returns the unsubscribe function. */
export function subscribeAgentEvents(handler: AgentEventHandler): () => void {
  return pageBus.subscribe(handler);
}
