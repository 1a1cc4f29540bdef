// Test-only page: one WorkbookGrid whose handle the browser tests drive.
import '@univerjs/preset-sheets-core/lib/index.css';
import { createRef, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { WorkbookGrid } from '../../src/grid/WorkbookGrid';
import type { WorkbookGridHandle } from '../../src/grid/types';
import { installFakeBridge } from '../../src/testing/fakeBridge';
import ExcelJS from 'exceljs';

const bridge = installFakeBridge(window as never);
const gridRef = createRef<WorkbookGridHandle>();
const logs: { level: string; args: string[] }[] = [];
for (const level of ['log', 'warn', 'error'] as const) {
  const original = console[level].bind(console);
  console[level] = (...args: unknown[]) => {
    logs.push({ level, args: args.map((a) => (a instanceof Error ? a.message : typeof a === 'string' ? a : JSON.stringify(a))) });
    original(...args);
  };
}

let setMounted: (m: boolean) => void = () => {};
let setPath: (p: string) => void = () => {};

function Harness() {
  const [mounted, mount] = useState(true);
  const [path, changePath] = useState('/w/book.xlsx');
  setMounted = mount;
  setPath = changePath;
  return mounted ? <WorkbookGrid ref={gridRef} workbookPath={path} /> : null;
}

Object.assign(window, {
  __grid: () => gridRef.current,
  __logs: logs,
  __bridge: bridge,
  __ExcelJS: ExcelJS,
  __setMounted: (m: boolean) => setMounted(m),
  __setPath: (p: string) => setPath(p),
});

createRoot(document.getElementById('root')!).render(<Harness />);
