import type { CodexStatus } from '../commands/codex';
import { SETTINGS_KEYS } from '../commands/settings';

export type OnboardingTab = 'subscription' | 'chatgpt' | 'api';

/** The tab onboarding opens on, from what is already stored. */
export function initialOnboardingTab(oauthToken: string, apiKey: string, status: CodexStatus | null): OnboardingTab {
  if (oauthToken) return 'subscription';
  if (status?.logged_in) return 'chatgpt';
  if (apiKey) return 'api';
  return 'subscription';
}

export function canContinue(
  tab: OnboardingTab,
  oauthToken: string,
  apiKey: string,
  status: CodexStatus | null,
  busy: boolean,
): boolean {
  if (busy) return false;
  if (tab === 'subscription') return oauthToken.trim() !== '';
  if (tab === 'api') return apiKey.trim() !== '';
  return status?.logged_in === true;
}

/** The settings Continue stores, in the order they are written. */
export function credentialWrites(tab: OnboardingTab, oauthToken: string, apiKey: string): [string, string][] {
  if (tab === 'api')
    return [
      [SETTINGS_KEYS.apiKeyClaude, apiKey.trim()],
      [SETTINGS_KEYS.apiChoice, 'claude'],
    ];
  if (tab === 'subscription')
    return [
      [SETTINGS_KEYS.apiKeyClaudeOauth, oauthToken.trim()],
      [SETTINGS_KEYS.apiChoice, 'claude-subscription'],
    ];
  return [[SETTINGS_KEYS.apiChoice, 'openai-codex']];
}
