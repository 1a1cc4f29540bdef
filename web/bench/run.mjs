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
  const rebuilt = measure(cells, 'export-rebuild');
  const saved = measure(cells, 'export');
  const edited = measure(cells, 'export-edit');
  measure(cells, 'export-draft');
  summary.push(() => compare(`import ${cells} cells vs xlsx kit load`, imported, kitLoad));
  summary.push(() => compare(`save without an edit, ${cells} cells, vs xlsx kit writeBuffer`, saved, kitWrite));
  summary.push(() => compare(`save without an edit, ${cells} cells, vs the whole workbook rebuilt through the kit`, saved, rebuilt));
  summary.push(() => compare(`save with one cell edited, ${cells} cells, vs xlsx kit writeBuffer`, edited, kitWrite));
  summary.push(() => compare(`save with one cell edited, ${cells} cells, vs the whole workbook rebuilt through the kit`, edited, rebuilt));
}
// Formula cells whose results the grid computed anew: every formula is written with its result.
measure(100_000, 'generate', 'formulas');
const formulaWrite = measure(100_000, 'kit-write', 'formulas');
const formulaExport = measure(100_000, 'export-recalc', 'formulas');
summary.push(() => compare('save of 100000 recalculated formulas vs xlsx kit writeBuffer', formulaExport, formulaWrite));
// Hostile files: time and peak memory until the refusal.
for (const mode of ['refuse-bomb', 'refuse-rows']) {
  const r = measure(0, mode);
  summary.push(() => console.log(`${mode}: refused after ${r?.ms} ms, peak ${r?.peakRssMiB} MiB: ${r?.refused}`));
}
// A row inserted and deleted in the grid kit on a sheet of 100,000 formulas, the page's formula check against the kit alone.
const formulaMoves = ['kit', 'repaired'].map((mode) => {
  const out = execFileSync('npx', ['vite-node', 'bench/formulaMoveBench.ts', '--', '100000', mode], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] });
  const line = out.split('\n').find((l) => l.startsWith('{'));
  if (line) process.stdout.write(line + '\n');
  return line ? JSON.parse(line) : null;
});
summary.push(() =>
  console.log(`row insert / delete over 100000 formulas: ${formulaMoves[1]?.insertMs} / ${formulaMoves[1]?.deleteMs} ms vs the kit alone ${formulaMoves[0]?.insertMs} / ${formulaMoves[0]?.deleteMs} ms`),
);
summary.forEach((line) => line());

if (!process.argv.includes('--xlsx-only')) execFileSync('node', ['bench/gridBench.mjs'], { stdio: 'inherit' });
