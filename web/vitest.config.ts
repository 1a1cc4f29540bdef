import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
    // A guard against a hang, not a measure: a busy machine runs a test's
    // workbook round trip (and the openpyxl process that reads it back) for
    // far longer than a quiet one.
    testTimeout: 120_000,
  },
});
