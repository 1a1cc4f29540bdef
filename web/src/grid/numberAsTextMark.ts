/**
 * The grid kit marks a text cell whose text reads as a number (a number stored
 * as text) with a small corner triangle. Its render module does so in a cell
 * interceptor that parses the text of every text cell again each time the
 * cell is read: several times per cell and frame while the grid scrolls (each
 * drawing pass reads the cell), which was a quarter of the page's scrolling
 * time in the application. The same module is registered here with the test
 * of a text remembered per text, so each distinct text is parsed once. What is
 * marked stays the kit's rule: a text or forced-text cell whose text reads as
 * a number, unless its number format is text or the kit's option
 * `disableForceStringMark` is set.
 */

/** The pieces of the grid kit this uses (its core and its sheet packages). */
export interface MarkKit {
  RenderManagerService?: { prototype: Record<PropertyKey, unknown> };
  INTERCEPTOR_POINT: { CELL_CONTENT: unknown };
  InterceptorEffectEnum: { Style: unknown };
  CellValueType: { STRING: unknown; FORCE_STRING: unknown };
  isRealNum(value: unknown): boolean;
  getNumfmtParseValueFilter(text: string): unknown;
  isTextFormat(pattern: unknown): boolean;
}

interface Cell {
  v?: unknown;
  s?: unknown;
  t?: unknown;
  markers?: object;
}
type Next = (cell: Cell | null | undefined) => unknown;
interface Position {
  rawData?: Cell | null;
  workbook: { getStyles(): { get(id: unknown): { n?: { pattern?: unknown } } | null | undefined } };
}
interface Interceptor {
  priority: number;
  effect: unknown;
  handler(cell: Cell | null | undefined, pos: Position, next: Next): unknown;
}
/** The fields the kit's module sets before it installs its interceptor. */
interface MarkModule {
  _sheetSkeletonManagerService?: { getCurrentParam(): { skeleton?: unknown } | null | undefined };
  _sheetInterceptorService?: { intercept(point: unknown, interceptor: Interceptor): unknown };
  _configService?: { getConfig(key: string): { disableForceStringMark?: boolean } | null | undefined };
  disposeWithMe?(disposable: unknown): void;
  _initViewModelIntercept(): void;
}
type ModuleClass = new (...args: never[]) => MarkModule;

const MARK = { tl: { size: 6, color: '#409f11' } };
// Texts remembered at most; past that the memory starts again (a sheet shows
// far fewer distinct texts at a time).
const REMEMBERED_TEXTS = 50_000;
const WRAPPED = Symbol('numberAsTextMarkWrapped');

/** Whether a render module class is the kit's number-as-text mark: it reads the option that turns the mark off. */
export function isNumberAsTextMarkModule(ctor: unknown): ctor is ModuleClass {
  if (typeof ctor !== 'function') return false;
  const source = Function.prototype.toString.call(ctor);
  return source.includes('disableForceStringMark') && source.includes('_initViewModelIntercept');
}

/** Answers whether a text reads as a number, parsing each distinct text once. */
export function numberTextTest(kit: Pick<MarkKit, 'isRealNum' | 'getNumfmtParseValueFilter'>): (value: unknown) => boolean {
  const known = new Map<string, boolean>();
  return (value) => {
    if (typeof value !== 'string') return kit.isRealNum(value);
    let answer = known.get(value);
    if (answer === undefined) {
      answer = kit.isRealNum(value) || Boolean(kit.getNumfmtParseValueFilter(value));
      if (known.size >= REMEMBERED_TEXTS) known.clear();
      known.set(value, answer);
    }
    return answer;
  };
}

const subclasses = new WeakMap<ModuleClass, ModuleClass>();

/** The kit's module with the remembered test; the kit's own module when its fields are not the expected ones. */
export function rememberingMarkModule(base: ModuleClass, kit: MarkKit): ModuleClass {
  const known = subclasses.get(base);
  if (known) return known;
  // The subclass keeps the kit's constructor and its injected services (the
  // injector reads them from the base class).
  class RememberingMark extends (base as new (...args: never[]) => MarkModule) {
    _initViewModelIntercept(): void {
      const interceptors = this._sheetInterceptorService;
      const skeletons = this._sheetSkeletonManagerService;
      const config = this._configService;
      if (!interceptors || !skeletons || !config || typeof this.disposeWithMe !== 'function') {
        console.warn('[univer] the number-as-text mark has changed shape; the kit parses every text cell per frame');
        super._initViewModelIntercept();
        return;
      }
      const readsAsNumber = numberTextTest(kit);
      this.disposeWithMe(
        interceptors.intercept(kit.INTERCEPTOR_POINT.CELL_CONTENT, {
          priority: 10,
          effect: kit.InterceptorEffectEnum.Style,
          handler: (cell, pos, next) => {
            if (!skeletons.getCurrentParam()?.skeleton) return next(cell);
            const raw = pos.rawData;
            if (!raw || raw.v === null || raw.v === undefined) return next(cell);
            const isText = cell?.t === kit.CellValueType.STRING || cell?.t === kit.CellValueType.FORCE_STRING;
            if (!isText || !readsAsNumber(raw.v)) return next(cell);
            if (kit.isTextFormat(pos.workbook.getStyles().get(raw.s)?.n?.pattern)) return next(cell);
            if (config.getConfig('sheets-ui.config')?.disableForceStringMark) return next(cell);
            const marked = cell === raw ? { ...raw } : cell!;
            marked.markers = { ...marked.markers, ...MARK };
            return next(marked);
          },
        }),
      );
    }
  }
  subclasses.set(base, RememberingMark);
  return RememberingMark;
}

/**
 * From now on, every grid registers the kit's number-as-text mark with the
 * remembered test. Call before the first grid is made.
 */
export function rememberNumberTextTests(kit: MarkKit): void {
  const proto = kit.RenderManagerService?.prototype;
  const register = proto?.registerRenderModule;
  if (!proto || proto[WRAPPED] || typeof register !== 'function') return;
  proto[WRAPPED] = true;
  proto.registerRenderModule = function (this: unknown, type: unknown, dependency: unknown) {
    if (Array.isArray(dependency) && dependency.length === 1 && isNumberAsTextMarkModule(dependency[0])) {
      replaced = true;
      return register.call(this, type, [rememberingMarkModule(dependency[0], kit)]);
    }
    return register.call(this, type, dependency);
  };
}

let replaced = false;

/** Whether a grid has registered the kit's number-as-text mark with the remembered test. */
export function markModuleReplaced(): boolean {
  return replaced;
}
