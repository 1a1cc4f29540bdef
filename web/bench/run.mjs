// Benchmarks of the page's xlsx conversion and of grid edits, each against a
// bare baseline measured in the same run. Not part of `npm test`.
// Usage (from web/): npm run bench [-- --xlsx-only]
import { execFileSync } from 'node:child_process';

function measure(cells, mode, kind = 'values') {
  const out = execFileSync('npx', ['vite-node', 'bench/xlsxBench.ts', '--', String(cells), mode, kind], {
    encoding: 'utf8',
    env: { ...process.env, NODE_OPTIONS: '--max-old-space-size=8192' },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const line = out.split('\n').find((l) => l.startsWith('{'));
  if (line) process.stdout.write(line + '\n');
  return line ? JSON.parse(line) : null;
}

const ratio = (a, b) => (a && b ? (a / b).toFixed(2) + 'x' : 'n/a');
function compare(label, project, baseline) {
  console.log(
    `${label}: ${project.ms} ms vs ${baseline.ms} ms (${ratio(project.ms, baseline.ms)}), ` +
      `peak ${project.peakRssMiB} MiB vs ${baseline.peakRssMiB} MiB (${ratio(project.peakRssMiB, baseline.peakRssMiB)})`,
  );
}

const summary = [];
for (const cells of [100_000, 1_000_000]) {
  measure(cells, 'generate');
  const kitLoad = measure(cells, 'kit-load');
  const imported = measure(cells, 'import');
  const kitWrite = measure(cells, 'kit-write');
  const exported = measure(cells, 'export');
  measure(cells, 'export-draft');
  summary.push(() => compare(`import ${cells} cells vs xlsx kit load`, imported, kitLoad));
  summary.push(() => compare(`export ${cells} cells vs xlsx kit writeBuffer`, exported, kitWrite));
}
// Formula cells whose results the grid computed anew: every formula is written with its result.
measure(100_000, 'generate', 'formulas');
const formulaWrite = measure(100_000, 'kit-write', 'formulas');
const formulaExport = measure(100_000, 'export-recalc', 'formulas');
summary.push(() => compare('export 100000 recalculated formulas vs xlsx kit writeBuffer', formulaExport, formulaWrite));
summary.forEach((line) => line());

if (!process.argv.includes('--xlsx-only')) execFileSync('node', ['bench/gridBench.mjs'], { stdio: 'inherit' });
