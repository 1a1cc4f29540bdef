import { useEffect, useState } from 'react';
import { X } from 'lucide-react';
import { codexLogin, codexLogout, codexStatus, type CodexStatus } from '../commands/codex';
import { getModel, getSetting, setModel, setSetting, SETTINGS_KEYS } from '../commands/settings';
import { errorText } from '../native';
import type { WorkbookTab } from '../workbook/records';
import { GeneralTab } from './GeneralTab';
import { openingChoice } from './providerChoice';
import { saveGeneralSettings, type GeneralFields } from './saveSettings';
import * as S from './settingsStyles';
import { UsageTab } from './UsageTab';

export interface SettingsDialogProps {
  open: boolean;
  onClose(): void;
  tabs: WorkbookTab[];
}

const EMPTY_FIELDS: GeneralFields = {
  apiKey: '',
  oauthToken: '',
  choice: 'claude-subscription',
  claudeModel: '',
  codexModel: '',
  autoApply: false,
};

/**
 * The settings window: the product account, the model provider and its
 * credentials, models and auto-apply (written together at Save), and usage.
 * It stays mounted while closed so its tab and reveal choices are kept.
 */
export function SettingsDialog({ open, onClose, tabs }: SettingsDialogProps) {
  const [activeTab, setActiveTab] = useState<'general' | 'usage'>('general');
  const [fields, setFields] = useState<GeneralFields>(EMPTY_FIELDS);
  const [changed, setChanged] = useState(false);
  const [loading, setLoading] = useState(false);
  // Nothing is shown as stored until the stored settings have been read once:
  // the defaults would show the wrong provider and a missing key.
  const [read, setRead] = useState(false);
  const [saving, setSaving] = useState(false);
  const [status, setStatus] = useState<CodexStatus | null>(null);
  const [codexBusy, setCodexBusy] = useState(false);
  const [revealKey, setRevealKey] = useState(false);
  const [revealToken, setRevealToken] = useState(false);

  const refreshStatus = async () => {
    try {
      setStatus(await codexStatus());
    } catch {
      // The previous status stays.
    }
  };

  useEffect(() => {
    if (!open) return;
    let current = true;
    const load = async () => {
      setLoading(true);
      const [, answers] = await Promise.all([
        refreshStatus(),
        Promise.all([
          getSetting(SETTINGS_KEYS.apiKeyClaude),
          getSetting(SETTINGS_KEYS.apiKeyClaudeOauth),
          getModel('claude'),
          getModel('openai-codex'),
          getSetting(SETTINGS_KEYS.apiChoice),
          getSetting(SETTINGS_KEYS.autoApply),
        ]),
      ]);
      if (!current) return;
      const [apiKey, oauthToken, claudeModel, codexModel, choice, autoApply] = answers;
      setFields({
        apiKey,
        oauthToken,
        claudeModel,
        codexModel,
        choice: openingChoice(choice, oauthToken, apiKey),
        autoApply: autoApply === '1',
      });
      setChanged(false);
      setLoading(false);
      setRead(true);
    };
    void load().catch((err) => {
      if (!current) return;
      console.error('[settings] reading the settings failed:', errorText(err));
      setLoading(false);
    });
    return () => {
      current = false;
    };
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open, onClose]);

  if (!open) return null;

  const edit = (patch: Partial<GeneralFields>) => {
    setFields((f) => ({ ...f, ...patch }));
    setChanged(true);
  };

  const save = async () => {
    setSaving(true);
    try {
      await saveGeneralSettings(fields, { setSetting, setModel });
      setChanged(false);
      onClose();
    } catch (err) {
      console.error('[settings] save failed:', errorText(err));
      window.alert(`Save failed: ${errorText(err)}`);
    } finally {
      setSaving(false);
    }
  };

  const codexSignIn = async () => {
    setCodexBusy(true);
    try {
      await codexLogin();
      await setSetting(SETTINGS_KEYS.apiChoice, 'openai-codex');
      await refreshStatus();
    } catch (err) {
      window.alert(`ChatGPT sign-in failed: ${errorText(err)}`);
    } finally {
      setCodexBusy(false);
    }
  };

  const codexSignOut = async () => {
    setCodexBusy(true);
    try {
      await codexLogout();
      await refreshStatus();
    } catch {
      // Not shown; the status is left as it was.
    } finally {
      setCodexBusy(false);
    }
  };

  return (
    <S.Backdrop onClick={onClose} data-testid="settings-backdrop">
      <S.Modal role="dialog" aria-label="Settings" onClick={(e) => e.stopPropagation()}>
        <S.Header>
          Settings
          <S.CloseBtn aria-label="Close" onClick={onClose}>
            <X size={14} />
          </S.CloseBtn>
        </S.Header>
        <S.TabStrip>
          <S.TabBtn $active={activeTab === 'general'} onClick={() => setActiveTab('general')}>
            General
          </S.TabBtn>
          <S.TabBtn $active={activeTab === 'usage'} onClick={() => setActiveTab('usage')}>
            Usage
          </S.TabBtn>
        </S.TabStrip>
        <S.Body>
          {activeTab === 'general' && !read ? (
            <S.Loading data-testid="settings-reading">{loading ? 'Reading your settings…' : 'Your settings could not be read.'}</S.Loading>
          ) : activeTab === 'general' ? (
            <GeneralTab
              fields={fields}
              edit={edit}
              loading={loading}
              status={status}
              codexBusy={codexBusy}
              onCodexSignIn={() => void codexSignIn()}
              onCodexSignOut={() => void codexSignOut()}
              revealKey={revealKey}
              revealToken={revealToken}
              onToggleRevealKey={() => setRevealKey((r) => !r)}
              onToggleRevealToken={() => setRevealToken((r) => !r)}
              onClose={onClose}
            />
          ) : (
            <UsageTab tabs={tabs} />
          )}
        </S.Body>
        <S.Footer>
          <S.Btn disabled={saving} onClick={onClose}>
            {activeTab === 'usage' ? 'Close' : 'Cancel'}
          </S.Btn>
          {activeTab === 'general' && (
            <S.Btn $primary disabled={!changed || saving || !read} onClick={() => void save()}>
              {saving ? 'Saving…' : 'Save'}
            </S.Btn>
          )}
        </S.Footer>
      </S.Modal>
    </S.Backdrop>
  );
}
