import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The release page. Its dist/ folder is embedded into the executable and served
// from tabrelle://localhost/, so asset URLs stay absolute.
export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 8000,
  },
});
