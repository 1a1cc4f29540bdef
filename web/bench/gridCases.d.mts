// Types of gridCases.mjs for the TypeScript benches.
export function measureGridEdits(count: number, rounds: number): Promise<Record<string, number>>;
export function gridEditLines(engine: string, result: Record<string, number>): string[];
