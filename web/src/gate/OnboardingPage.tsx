import { useEffect, useRef, useState } from 'react';
import { ArrowRight, Check, Eye, EyeOff, Sheet } from 'lucide-react';
import { codexLogin, codexStatus, type CodexStatus } from '../commands/codex';
import { getSetting, setSetting, SETTINGS_KEYS } from '../commands/settings';
import { errorText } from '../native';
import {
  ANTHROPIC_API_KEY_PREFIX,
  ANTHROPIC_CONSOLE_ADDRESS,
  ANTHROPIC_OAUTH_TOKEN_PREFIX,
} from '../settings/vendorHints';
import { canContinue, credentialWrites, initialOnboardingTab, type OnboardingTab } from './onboarding';
import * as S from './onboardingStyles';
import { color } from '../styles/tokens';

const TABS: { id: OnboardingTab; label: string }[] = [
  { id: 'subscription', label: 'Claude Pro / Max' },
  { id: 'chatgpt', label: 'ChatGPT Plus / Pro' },
  { id: 'api', label: 'Anthropic API key' },
];

const readStatus = () => codexStatus().catch(() => null);

/** First-run set-up of the model provider's credential. */
export function OnboardingPage({ onComplete }: { onComplete(): void }) {
  const [tab, setTab] = useState<OnboardingTab>('subscription');
  const [apiKey, setApiKey] = useState('');
  const [oauthToken, setOauthToken] = useState('');
  const [revealed, setRevealed] = useState(false);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<CodexStatus | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    let live = true;
    void Promise.all([
      getSetting(SETTINGS_KEYS.apiKeyClaude),
      getSetting(SETTINGS_KEYS.apiKeyClaudeOauth),
      readStatus(),
    ]).then(([key, token, codex]) => {
      if (!live) return;
      setApiKey(key);
      setOauthToken(token);
      setStatus(codex);
      setTab(initialOnboardingTab(token, key, codex));
    });
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (tab !== 'chatgpt') inputRef.current?.focus();
  }, [tab]);

  const saveCredential = async () => {
    setBusy(true);
    try {
      for (const [key, value] of credentialWrites(tab, oauthToken, apiKey)) await setSetting(key, value);
      onComplete();
    } catch (err) {
      console.error('[onboarding] save failed:', errorText(err));
      window.alert(`Couldn't save credential: ${errorText(err)}`);
    } finally {
      setBusy(false);
    }
  };

  const signInWithChatGpt = async () => {
    setBusy(true);
    try {
      await codexLogin();
      setStatus(await readStatus());
    } catch (err) {
      console.error('[onboarding] ChatGPT login failed:', errorText(err));
      window.alert(`ChatGPT sign-in failed: ${errorText(err)}`);
    } finally {
      setBusy(false);
    }
  };

  const secretField = (label: string, value: string, onChange: (v: string) => void, prefix: string) => (
    <>
      <S.FieldLabel>{label}</S.FieldLabel>
      <S.FieldRow>
        <S.Input
          ref={inputRef}
          type={revealed ? 'text' : 'password'}
          autoComplete="off"
          spellCheck={false}
          placeholder={`${prefix}…`}
          value={value}
          onChange={(e) => onChange(e.target.value)}
          onKeyDown={(e) => {
            // Enter in the key field continues, as the Continue button would.
            if (e.key !== 'Enter' || e.nativeEvent.isComposing) return;
            e.preventDefault();
            if (canContinue(tab, oauthToken, apiKey, status, busy)) void saveCredential();
          }}
        />
        <S.RevealBtn type="button" title={revealed ? 'Hide' : 'Show'} onClick={() => setRevealed((r) => !r)}>
          {revealed ? <EyeOff size={12} /> : <Eye size={12} />}
        </S.RevealBtn>
      </S.FieldRow>
    </>
  );

  return (
    <S.Page data-testid="onboarding-page">
      <S.Card>
        <S.Brand>
          <S.BrandMark>
            <Sheet size={16} color={color.onFill} />
          </S.BrandMark>
          Tabrelle
        </S.Brand>
        <div>
          <S.Title>Connect Claude</S.Title>
          <S.Subtitle>
            Tabrelle uses Claude to edit your spreadsheets. Paste a credential to get started — you can change it
            anytime in Settings.
          </S.Subtitle>
        </div>
        <S.Tabs role="tablist">
          {TABS.map((t) => (
            <S.Tab key={t.id} role="tab" $active={tab === t.id} aria-selected={tab === t.id} onClick={() => setTab(t.id)}>
              {t.label}
            </S.Tab>
          ))}
        </S.Tabs>
        <S.Body>
          {tab === 'chatgpt' && (
            <>
              <S.HelpText>
                Sign in with your ChatGPT Plus or Pro account. Tabrelle uses the OpenAI Codex Responses API on your
                existing subscription — no extra billing per token. The sign-in opens a browser window.
              </S.HelpText>
              {status?.logged_in ? (
                <S.SignedInBox>
                  <Check size={14} /> Signed in
                  {status.account_id && <S.AccountTag>Account {status.account_id.slice(0, 12)}…</S.AccountTag>}
                </S.SignedInBox>
              ) : (
                <S.PrimaryBtn type="button" disabled={busy} onClick={() => void signInWithChatGpt()}>
                  {busy ? 'Opening browser…' : 'Sign in with ChatGPT'}
                </S.PrimaryBtn>
              )}
            </>
          )}
          {tab === 'subscription' && (
            <>
              {secretField('OAuth token', oauthToken, setOauthToken, ANTHROPIC_OAUTH_TOKEN_PREFIX)}
              <S.HelpText>
                Run <code>claude setup-token</code> in your terminal and paste the token here. No extra billing — you use
                your existing Claude Pro or Max subscription.
              </S.HelpText>
            </>
          )}
          {tab === 'api' && (
            <>
              {secretField('API key', apiKey, setApiKey, ANTHROPIC_API_KEY_PREFIX)}
              <S.HelpText>
                Get one at <code>{ANTHROPIC_CONSOLE_ADDRESS}</code> — pay-as-you-go, billed per token.
              </S.HelpText>
            </>
          )}
        </S.Body>
        <S.Actions>
          <S.PrimaryBtn
            type="button"
            disabled={!canContinue(tab, oauthToken, apiKey, status, busy)}
            onClick={() => void saveCredential()}
          >
            {busy ? 'Saving…' : 'Continue'} <ArrowRight size={14} />
          </S.PrimaryBtn>
          <S.SkipBtn type="button" onClick={onComplete}>
            Skip for now
          </S.SkipBtn>
        </S.Actions>
        <S.HelpText>Credentials are stored locally on this machine and never leave except to talk to Anthropic.</S.HelpText>
      </S.Card>
    </S.Page>
  );
}
