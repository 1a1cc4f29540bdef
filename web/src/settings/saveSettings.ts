import { SETTINGS_KEYS } from '../commands/settings';
import type { ProviderChoice } from './providerChoice';

export interface GeneralFields {
  apiKey: string;
  oauthToken: string;
  choice: ProviderChoice;
  claudeModel: string;
  codexModel: string;
  autoApply: boolean;
}

export interface SettingsWriter {
  setSetting(key: string, value: string): Promise<void>;
  setModel(provider: string, model: string): Promise<void>;
}

/**
 * Writes all six values, strictly one after the other; the first failure
 * stops the rest and is passed on.
 */
export async function saveGeneralSettings(f: GeneralFields, w: SettingsWriter): Promise<void> {
  await w.setSetting(SETTINGS_KEYS.apiKeyClaude, f.apiKey.trim());
  await w.setSetting(SETTINGS_KEYS.apiKeyClaudeOauth, f.oauthToken.trim());
  await w.setSetting(SETTINGS_KEYS.apiChoice, f.choice);
  await w.setModel('claude', f.claudeModel.trim());
  await w.setModel('openai-codex', f.codexModel.trim());
  await w.setSetting(SETTINGS_KEYS.autoApply, f.autoApply ? '1' : '0');
}
