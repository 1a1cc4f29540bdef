// Types of viewCases.mjs for the TypeScript benches.
export function measureScroll(arg: { steps: number; deltaY: number }): Promise<{ median: number; p95: number } | { error: string }>;
export function openBaselineMs(path: string): Promise<{ kitMs: number; snapshotMs: number; ms: number } | { error: string }>;
