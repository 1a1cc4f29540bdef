/**
 * On-demand loading of the grid kit. Its modules are several megabytes of
 * script, so they stay out of the page's entry script; the first grid loads
 * them and every later grid reuses them.
 */

import { installGridFocusGuard } from './focusGuard';
import { skipNeedlessFormulaRebuild } from './formulaBookkeeping';
import { repairFormulaMoves } from './formulaMoveRepair';
import { rememberKit, type GridApi } from './gridApi';
import { rememberNumberTextTests } from './numberAsTextMark';
import { skipEmptyRangeThemeLookups } from './rangeThemeLookup';

export interface GridInstance {
  univer: { dispose(): void };
  univerAPI: GridApi;
  /** The grid's undo and redo service. */
  history: GridApi;
}

export interface UniverKit {
  createGrid(container: HTMLElement): GridInstance;
}

let kitPromise: Promise<UniverKit> | null = null;

async function importKit(): Promise<UniverKit> {
  installGridFocusGuard();
  const [core, preset, facade, themes] = await Promise.all([
    import('@univerjs/core'),
    import('@univerjs/preset-sheets-core'),
    import('@univerjs/core/facade'),
    import('@univerjs/themes'),
    // Adds the formula engine's calls (calculation start and end) to the facade.
    import('@univerjs/engine-formula/facade'),
  ]);
  const enUS = (await import('@univerjs/preset-sheets-core/locales/en-US')).default;
  // Classes and helpers the handle uses beyond the facade.
  rememberKit({ ...preset, IUndoRedoService: core.IUndoRedoService, LocalUndoRedoService: core.LocalUndoRedoService });
  skipNeedlessFormulaRebuild(preset);
  repairFormulaMoves(preset);
  rememberNumberTextTests({ ...core, ...preset } as never);
  skipEmptyRangeThemeLookups(preset);
  const merge = (core as unknown as { merge: (target: object, ...sources: object[]) => object }).merge;

  return {
    createGrid(container) {
      const univer = new core.Univer({
        logLevel: core.LogLevel.WARN,
        locale: core.LocaleType.EN_US,
        locales: { [core.LocaleType.EN_US]: merge({}, enUS) } as never,
        theme: themes.defaultTheme,
      });
      const { plugins } = preset.UniverSheetsCorePreset({ container });
      for (const entry of plugins) {
        if (!entry) continue;
        const [plugin, options] = Array.isArray(entry) ? entry : [entry, undefined];
        univer.registerPlugin(plugin as never, options as never);
      }
      const history = univer.__getInjector().get(core.IUndoRedoService);
      return { univer, univerAPI: facade.FUniver.newAPI(univer), history };
    },
  };
}

export function loadUniverKit(): Promise<UniverKit> {
  kitPromise ??= importKit().catch((err) => {
    kitPromise = null;
    throw err;
  });
  return kitPromise;
}
