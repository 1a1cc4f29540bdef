/** The parts of a key press that decide whether the composer sends. */
export interface ComposerKey {
  key: string;
  shiftKey: boolean;
  /** True while an input method composes text (the Enter then confirms the composition). */
  isComposing: boolean;
  keyCode: number;
}

// Some engines report a key that an input method handles with this code instead of isComposing.
const IME_KEY_CODE = 229;

/**
 * Whether a key press in the prompt box sends the request: Enter without
 * Shift, outside an input method's composition, while no agent runs and the
 * text is not blank. Every other Enter keeps its default (a line break).
 */
export function enterSends(press: ComposerKey, agentRunning: boolean, prompt: string): boolean {
  if (press.key !== 'Enter' || press.shiftKey) return false;
  if (press.isComposing || press.keyCode === IME_KEY_CODE) return false;
  return !agentRunning && prompt.trim() !== '';
}
