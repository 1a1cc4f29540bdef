import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { build } from 'vite';
import type { TestProject } from 'vitest/node';
import { serveFolder, type StaticServer } from './staticServer';

const webRoot = resolve(import.meta.dirname, '../..');

declare module 'vitest' {
  export interface ProvidedContext {
    pageUrl: string;
    harnessUrl: string;
  }
}

// Serves the page's test build (built here when missing; the release build with
// its test hooks switched on, see src/auth/testSeams.ts) and the test-only
// harness build, which is never part of dist/.
export default async function setup(project: TestProject) {
  const dist = resolve(webRoot, 'dist-test');
  if (!existsSync(resolve(dist, 'index.html'))) {
    await build({
      root: webRoot,
      configFile: resolve(webRoot, 'vite.config.ts'),
      mode: 'test',
      build: { outDir: dist },
      logLevel: 'warn',
    });
  }
  const harnessDist = resolve(webRoot, 'e2e/.dist');
  const harnessConfig = resolve(webRoot, 'vite.harness.config.ts');
  const servers: StaticServer[] = [await serveFolder(dist)];
  project.provide('pageUrl', servers[0].url);
  if (existsSync(harnessConfig)) {
    await build({ configFile: harnessConfig, logLevel: 'warn', mode: 'production' });
    servers.push(await serveFolder(harnessDist));
    project.provide('harnessUrl', servers[1].url);
  }
  return async () => {
    for (const s of servers) await s.close();
  };
}
