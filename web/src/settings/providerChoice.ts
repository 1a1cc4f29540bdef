import type { CodexStatus } from '../commands/codex';

export type ProviderChoice = 'claude-subscription' | 'claude' | 'openai-codex';

export const PROVIDERS: { value: ProviderChoice; label: string; description: string }[] = [
  { value: 'claude-subscription', label: 'Claude subscription', description: 'Anthropic OAuth · use your Claude Pro/Max plan' },
  { value: 'claude', label: 'Anthropic API key', description: 'Anthropic API · pay per token' },
  { value: 'openai-codex', label: 'ChatGPT subscription', description: 'OpenAI Codex · use your ChatGPT Plus/Pro plan' },
];

export function providerLabel(choice: ProviderChoice): string {
  return PROVIDERS.find((p) => p.value === choice)!.label;
}

/** The choice the dialog opens with: the stored one when it is known, else the credential that is stored. */
export function openingChoice(storedChoice: string, oauthToken: string, apiKey: string): ProviderChoice {
  if (PROVIDERS.some((p) => p.value === storedChoice)) return storedChoice as ProviderChoice;
  if (oauthToken) return 'claude-subscription';
  if (apiKey) return 'claude';
  return 'claude-subscription';
}

export interface Credentials {
  apiKey: string;
  oauthToken: string;
  status: CodexStatus | null;
}

export function isConfigured(choice: ProviderChoice, c: Credentials): boolean {
  if (choice === 'claude-subscription') return c.oauthToken.trim() !== '';
  if (choice === 'claude') return c.apiKey.trim() !== '';
  return c.status?.logged_in === true;
}

/** Up to two initials from a name or e-mail; empty when there is nothing to take them from. */
export function accountInitials(source: string): string {
  return source
    .split(/[\s@]+/)
    .filter((piece) => piece !== '')
    .slice(0, 2)
    .map((piece) => piece[0].toUpperCase())
    .join('');
}

/** What the person signs in with: Google, or an e-mail and password. */
export function accountKind(providers: { providerId: string }[]): string {
  if (providers.some((p) => p.providerId === 'google.com')) return 'Google Account';
  if (providers.some((p) => p.providerId === 'password')) return 'E-mail and password';
  return 'Tabrelle account';
}
