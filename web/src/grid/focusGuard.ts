/**
 * Keeps the grid kit from taking the keyboard focus away from the page's own
 * fields. The kit focuses its hidden text input on its own whenever it draws a
 * workbook, settles a selection or closes a menu, so keys a person is typing
 * into the composer or a tab's name field would end up in a cell. Its focus
 * calls go through only when the person last pressed a pointer inside a grid,
 * or when no field outside the grids has the focus.
 */

/** Marks the element that holds a grid; everything inside it belongs to the grid. */
export const GRID_HOST_ATTRIBUTE = 'data-grid-host';

// The kit keeps its text input in a container of its own, which it may attach
// to the document body while the grid's element is not in the document yet.
const GRID_OWNED = `[${GRID_HOST_ATTRIBUTE}], [id^="univer-doc-selection-container-"]`;

function isGridOwned(node: EventTarget | null): boolean {
  return node instanceof Element && node.closest(GRID_OWNED) !== null;
}

function isTextField(element: Element | null): boolean {
  if (!(element instanceof HTMLElement)) return false;
  return (
    element instanceof HTMLInputElement ||
    element instanceof HTMLTextAreaElement ||
    element instanceof HTMLSelectElement ||
    element.isContentEditable
  );
}

let installed = false;
let pointerInGrid = false;

/** Whether a focus call on `target` would take the focus from a field the person is using. */
export function wouldStealFocus(target: Element): boolean {
  if (pointerInGrid || !isGridOwned(target)) return false;
  const active = document.activeElement;
  return isTextField(active) && !isGridOwned(active);
}

export function installGridFocusGuard(): void {
  if (installed || typeof window === 'undefined') return;
  installed = true;
  window.addEventListener('pointerdown', (event) => (pointerInGrid = isGridOwned(event.target)), true);
  // A field reached by keyboard (Tab, a shortcut) ends the grid's claim too.
  window.addEventListener(
    'focusin',
    (event) => {
      if (!isGridOwned(event.target)) pointerInGrid = false;
    },
    true,
  );
  const focus = HTMLElement.prototype.focus;
  HTMLElement.prototype.focus = function guardedFocus(this: HTMLElement, options?: FocusOptions) {
    if (wouldStealFocus(this)) return;
    focus.call(this, options);
  };
}
