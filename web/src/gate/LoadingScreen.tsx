import styled from 'styled-components';
import { color } from '../styles/tokens';

const Screen = styled.div`
  height: 100vh;
  display: flex;
  flex-direction: column;
  gap: 14px;
  align-items: center;
  justify-content: center;
  background: ${color.base};
  color: ${color.text};
`;
Screen.displayName = 'LoadingScreen';

const Waiting = styled.div`
  font-size: 12px;
  color: ${color.textMuted};
`;

const CancelBtn = styled.button`
  padding: 5px 14px;
  border: 1px solid ${color.border};
  border-radius: 6px;
  background: transparent;
  color: ${color.text};
  font-size: 12px;
  cursor: pointer;
  &:hover {
    background: ${color.hoverFill};
  }
`;
CancelBtn.displayName = 'CancelBtn';

/** "Loading…"; during a Google sign-in also a way to give up on the browser. */
export function LoadingScreen({ onCancelGoogle }: { onCancelGoogle?: () => void }) {
  return (
    <Screen data-testid="gate-loading">
      <div>Loading…</div>
      {onCancelGoogle && (
        <>
          <Waiting>Waiting for the Google sign-in in your browser…</Waiting>
          <CancelBtn onClick={onCancelGoogle}>Cancel</CancelBtn>
        </>
      )}
    </Screen>
  );
}
