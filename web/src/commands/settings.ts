import { invoke } from '../native';

/** Settings keys that the page reads and writes. */
export const SETTINGS_KEYS = {
  apiKeyClaude: 'api_key_claude',
  apiKeyClaudeOauth: 'api_key_claude_oauth',
  apiChoice: 'api_choice',
  autoApply: 'vrko_auto_apply',
  /** The open tabs, kept for a start after the page's web process ended. */
  openTabs: 'open_tabs',
} as const;

/** Model ids offered per provider; the first is the field's placeholder. */
export const MODEL_SUGGESTIONS = {
  claude: ['claude-sonnet-4-6', 'claude-sonnet-4-5-20250929', 'claude-opus-4-7', 'claude-haiku-4-5-20251001'],
  'openai-codex': ['gpt-5.5', 'gpt-5', 'gpt-5-codex'],
} as const;

/** The stored text, or empty text when the key has no row or the read fails. */
export async function getSetting(key: string): Promise<string> {
  try {
    return (await invoke<string>('vrko_get_setting', { key })) ?? '';
  } catch (err) {
    console.warn('[settings] get failed:', key, err);
    return '';
  }
}

export async function setSetting(key: string, value: string): Promise<void> {
  await invoke('vrko_set_setting', { key, value });
}

/** The provider's model id, or empty text when the read fails. */
export async function getModel(provider: string): Promise<string> {
  try {
    return (await invoke<string>('vrko_get_model', { provider })) ?? '';
  } catch (err) {
    console.warn('[settings] get model failed:', provider, err);
    return '';
  }
}

export async function setModel(provider: string, model: string): Promise<void> {
  await invoke('vrko_set_model', { provider, model });
}
