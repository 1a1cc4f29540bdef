import { useCallback, useEffect, useState } from 'react';
import styled, { keyframes } from 'styled-components';
import { Download, RotateCw, X } from 'lucide-react';
import { installUpdate, onUpdateAvailable, relaunchApp, type UpdateInfo } from '../commands/updates';
import { errorText } from '../native';
import { truncateNotes } from './updateNotes';
import { HeaderCloseButton } from './headerCloseButton';
import { alpha, color, font } from '../styles/tokens';
import { dialogSurface } from '../styles/pieces';

export type UpdateState = 'idle' | 'available' | 'installing' | 'ready_to_restart' | 'error';

const NOTES_LIMIT = 220;

const slideIn = keyframes`
  from { opacity: 0; transform: translateY(20px); }
  to { opacity: 1; transform: translateY(0); }
`;

const spin = keyframes`
  to { transform: rotate(360deg); }
`;

const Card = styled.div`
  position: fixed;
  right: 16px;
  bottom: 36px;
  z-index: 200;
  width: 340px;
  box-sizing: border-box;
  padding: 12px 14px;
  ${dialogSurface}
  box-shadow: 0 12px 32px ${alpha(color.shadow, 0.4)};
  animation: ${slideIn} 200ms ease-out;
`;
Card.displayName = 'Card';

const Header = styled.div`
  display: flex;
  align-items: center;
  gap: 8px;
`;
Header.displayName = 'Header';

const Title = styled.div`
  font-size: 13px;
  font-weight: 600;
  color: ${color.textStrong};
`;
Title.displayName = 'Title';

const DismissBtn = styled(HeaderCloseButton)``;
DismissBtn.displayName = 'DismissBtn';

const Version = styled.div`
  margin-top: 2px;
  font-family: ${font.mono};
  font-size: 11px;
  color: ${color.textMuted};
`;
Version.displayName = 'Version';

const Notes = styled.div`
  margin-top: 8px;
  max-height: 90px;
  overflow: hidden;
  font-size: 12px;
  line-height: 1.4;
  white-space: pre-wrap;
`;
Notes.displayName = 'Notes';

const Status = styled.div`
  display: flex;
  align-items: center;
  gap: 6px;
  margin-top: 8px;
  font-size: 12px;
`;
Status.displayName = 'Status';

const Spinner = styled(RotateCw)`
  animation: ${spin} 1s linear infinite;
`;
Spinner.displayName = 'Spinner';

const ErrorText = styled.div`
  margin-top: 8px;
  font-size: 12px;
  color: ${color.dangerBright};
  overflow-wrap: anywhere;
`;
ErrorText.displayName = 'ErrorText';

const Actions = styled.div`
  display: flex;
  justify-content: flex-end;
  gap: 8px;
  margin-top: 12px;
`;
Actions.displayName = 'Actions';

const Btn = styled.button`
  display: inline-flex;
  align-items: center;
  gap: 6px;
  padding: 5px 12px;
  border: 1px solid transparent;
  border-radius: 6px;
  font-size: 12px;
  cursor: pointer;
  &:disabled {
    opacity: 0.6;
    cursor: default;
  }
`;
Btn.displayName = 'Btn';

const PrimaryBtn = styled(Btn)`
  background: ${color.update};
  color: ${color.onFill};
  &:hover:not(:disabled) {
    background: ${color.updateHover};
  }
`;
PrimaryBtn.displayName = 'PrimaryBtn';

const SecondaryBtn = styled(Btn)`
  background: transparent;
  border-color: ${color.strongBorder};
  color: ${color.text};
`;
SecondaryBtn.displayName = 'SecondaryBtn';

/**
 * The card that announces an application update found at start-up, installs
 * it on request and offers the restart.
 */
export function UpdateToast() {
  const [state, setState] = useState<UpdateState>('idle');
  const [info, setInfo] = useState<UpdateInfo | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    let gone = false;
    let stop: (() => Promise<void>) | null = null;
    onUpdateAvailable((payload) => {
      if (gone) return;
      setInfo(payload);
      setState('available');
    }).then(
      (unlisten) => {
        if (gone) void unlisten().catch(() => {});
        else stop = unlisten;
      },
      (err) => console.warn('[update] failed to install update-available listener:', err),
    );
    return () => {
      gone = true;
      if (stop) void stop().catch(() => {});
    };
  }, []);

  const install = useCallback(async () => {
    setState('installing');
    setFailure(null);
    try {
      await installUpdate();
      setState('ready_to_restart');
    } catch (err) {
      console.error('[update] install failed:', err);
      setFailure(errorText(err));
      setState('error');
    }
  }, []);

  const relaunch = useCallback(async () => {
    try {
      await relaunchApp();
    } catch (err) {
      console.error('[update] relaunch failed:', err);
      setFailure(errorText(err));
      setState('error');
    }
  }, []);

  const dismiss = useCallback(() => {
    setState('idle');
    setInfo(null);
  }, []);

  if (state === 'idle' || info === null) return null;
  return (
    <Card role="status" aria-live="polite" data-testid="update-toast">
      <Header>
        <Title>{state === 'ready_to_restart' ? 'Update ready to install' : 'Tabrelle update available'}</Title>
        <DismissBtn title="Dismiss" aria-label="Dismiss update notification" onClick={dismiss}>
          <X size={12} />
        </DismissBtn>
      </Header>
      <Version>{`v${info.version}`}</Version>
      {state === 'available' && info.body && <Notes>{truncateNotes(info.body, NOTES_LIMIT)}</Notes>}
      {state === 'installing' && (
        <Status>
          <Spinner size={11} />
          <span>Downloading and installing…</span>
        </Status>
      )}
      {state === 'ready_to_restart' && <Notes>Restart Tabrelle to start using the new version.</Notes>}
      {state === 'error' && failure !== null && <ErrorText>{`Update failed: ${failure}`}</ErrorText>}
      <Actions>
        {state === 'available' && (
          <>
            <SecondaryBtn onClick={dismiss}>Later</SecondaryBtn>
            <PrimaryBtn onClick={() => void install()}>
              <Download size={12} />
              Install &amp; restart
            </PrimaryBtn>
          </>
        )}
        {state === 'installing' && <SecondaryBtn disabled>Installing…</SecondaryBtn>}
        {state === 'ready_to_restart' && (
          <PrimaryBtn onClick={() => void relaunch()}>
            <RotateCw size={12} />
            Restart now
          </PrimaryBtn>
        )}
        {state === 'error' && (
          <>
            <SecondaryBtn onClick={dismiss}>Close</SecondaryBtn>
            <PrimaryBtn onClick={() => void install()}>Retry</PrimaryBtn>
          </>
        )}
      </Actions>
    </Card>
  );
}
