// The cost of a row inserted and a row deleted in the grid kit (headless) on
// a sheet of formulas, with the page's tokenizer checking the kit's formula
// moves against the kit alone. One measurement per process.
// Usage: vite-node bench/formulaMoveBench.ts -- <formulas> kit|repaired
import { headlessGrid } from '../src/grid/headlessGrid.test-util';

const args = process.argv.slice(2).filter((a) => a !== '--');
const formulas = Number(args[0]);
const repaired = args[1] !== 'kit';
const grid = await headlessGrid(repaired);
// Column A values, column B a running total over them and a reference to a sheet of its own.
const cellData: Record<number, Record<number, object>> = {};
for (let r = 0; r < formulas; r++) cellData[r] = { 0: { v: r }, 1: { f: r === 0 ? '=A1' : `=B${r}+A${r + 1}+Other!A1` } };
await grid.handle.loadSnapshot({
  id: 'bench',
  sheetOrder: ['s', 'o'],
  sheets: { s: { id: 's', name: 'S', rowCount: formulas + 10, columnCount: 4, cellData }, o: { id: 'o', name: 'Other', cellData: { 0: { 0: { v: 1 } } } } },
} as never);
const time = (edit: () => void) => {
  const t0 = performance.now();
  edit();
  return Math.round(performance.now() - t0);
};
const insertMs = time(() => grid.handle.insertRows('S', 1, 1));
const deleteMs = time(() => grid.handle.deleteRows('S', 1, 1));
const check = grid.formula('S', formulas - 1, 1);
console.log(JSON.stringify({ formulas, mode: repaired ? 'repaired' : 'kit', insertMs, deleteMs, lastFormula: check }));
grid.dispose();
process.exit(0);
