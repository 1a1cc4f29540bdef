export * from './base64';
export * from './settings';
export * from './codex';
export * from './sessions';
export * from './workbookFiles';
export * from './agent';
export * from './agentEventBus';
