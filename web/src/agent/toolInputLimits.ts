// The size of a model's tool input, bounded before it reaches the grid: one
// text value of megabytes froze the page for a minute and more. The native
// loop refuses beyond the same limits with the same words
// (tool_input_limits.cpp), before the call reaches the page.

/** UTF-16 code units (JavaScript's length), as spreadsheet programs count text. */
export const MAX_VALUE_LENGTH = 32_767; // what one cell holds
export const MAX_FORMULA_LENGTH = 8_192; // the longest formula a workbook keeps
export const MAX_CALL_TEXT = 2_000_000; // all texts of one call together
export const MAX_LIST_ITEMS = 100_000; // items of all lists of one call

/** Why a tool input is too large to run, for the model; null when it is within the limits. */
export function toolInputProblem(tool: string, input: unknown): string | null {
  const stack: { value: unknown; formulaField: boolean }[] = [{ value: input, formulaField: false }];
  let text = 0;
  let items = 0;
  while (stack.length > 0) {
    const { value, formulaField } = stack.pop()!;
    if (typeof value === 'string') {
      if ((formulaField || value.startsWith('=')) && value.length > MAX_FORMULA_LENGTH)
        return `${tool}: a formula of ${value.length} characters; at most ${MAX_FORMULA_LENGTH} per formula`;
      if (value.length > MAX_VALUE_LENGTH)
        return `${tool}: a text of ${value.length} characters; at most ${MAX_VALUE_LENGTH} per text, as much as a cell holds (split long text over several cells)`;
      text += value.length;
      if (text > MAX_CALL_TEXT) return `${tool}: more than ${MAX_CALL_TEXT} characters of text in one call; split the call into smaller ones`;
    } else if (Array.isArray(value)) {
      items += value.length;
      if (items > MAX_LIST_ITEMS) return `${tool}: more than ${MAX_LIST_ITEMS} list items in one call; split the call into smaller ones`;
      for (const element of value) stack.push({ value: element, formulaField: false });
    } else if (typeof value === 'object' && value !== null) {
      for (const [key, element] of Object.entries(value)) stack.push({ value: element, formulaField: key === 'formula' });
    }
  }
  return null;
}

/**
 * Letter case folded for sheet names, as the native loop folds them: each
 * character to its one-to-one lower case ("É" to "é"; "İ" to "i", where
 * JavaScript's own lower case gives two characters).
 */
export function foldCase(name: string): string {
  let out = '';
  for (const ch of name) out += ch === '\u0130' ? 'i' : ch.toLowerCase();
  return out;
}
