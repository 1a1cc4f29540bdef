// Benchmarks of the page's xlsx conversion and of grid edits. Not part of `npm test`.
// Usage (from web/): npm run bench
import { execFileSync } from 'node:child_process';

const cases = [];
for (const cells of [100_000, 1_000_000]) {
  for (const mode of ['generate', 'import', 'export', 'export-draft']) cases.push([cells, mode]);
}
for (const [cells, mode] of cases) {
  const out = execFileSync('npx', ['vite-node', 'bench/xlsxBench.ts', '--', String(cells), mode], {
    encoding: 'utf8',
    env: { ...process.env, NODE_OPTIONS: '--max-old-space-size=8192' },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  process.stdout.write(out.split('\n').filter((l) => l.startsWith('{')).join('\n') + '\n');
}
execFileSync('node', ['bench/gridBench.mjs'], { stdio: 'inherit' });
