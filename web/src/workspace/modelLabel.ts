/** The short model label of the status bar. */

/** The provider whose model the label shows, or null when the choice names none. */
export function providerForApiChoice(apiChoice: string): 'claude' | 'openai-codex' | null {
  if (apiChoice === 'openai-codex') return 'openai-codex';
  if (apiChoice === 'claude' || apiChoice === 'claude-subscription') return 'claude';
  return null;
}

const CLAUDE_MODEL = /^claude-(sonnet|opus|haiku)-(\d+(?:[-.]\d+)?)/i;
const GPT_MODEL = /^gpt-([\d.]+)(?:-(.+))?$/i;

const upperFirst = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

export function formatModelLabel(model: string, apiChoice: string): string {
  if (model === '') {
    if (apiChoice === 'openai-codex') return 'ChatGPT';
    if (apiChoice === 'claude-subscription') return 'Claude Pro';
    if (apiChoice === 'claude') return 'Claude';
    return '';
  }
  const claude = CLAUDE_MODEL.exec(model);
  if (claude) return `${upperFirst(claude[1])} ${claude[2].replace('-', '.')}`;
  const gpt = GPT_MODEL.exec(model);
  if (gpt) return gpt[2] === undefined ? `GPT-${gpt[1]}` : `GPT-${gpt[1]} ${upperFirst(gpt[2])}`;
  return model;
}
