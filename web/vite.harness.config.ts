import { resolve } from 'node:path';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// Test-only page for the browser tests of the grid; never part of dist/.
export default defineConfig({
  plugins: [react()],
  root: resolve(import.meta.dirname, 'e2e/harness'),
  base: '/',
  build: {
    outDir: resolve(import.meta.dirname, 'e2e/.dist'),
    emptyOutDir: true,
    chunkSizeWarningLimit: 8000,
    reportCompressedSize: false,
  },
});
