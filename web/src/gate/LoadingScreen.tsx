import styled from 'styled-components';

const Screen = styled.div`
  height: 100vh;
  display: flex;
  flex-direction: column;
  gap: 14px;
  align-items: center;
  justify-content: center;
  background: #1e1e1e;
  color: #d4d4d4;
`;
Screen.displayName = 'LoadingScreen';

const Waiting = styled.div`
  font-size: 12px;
  color: #9b9b9b;
`;

const CancelBtn = styled.button`
  padding: 5px 14px;
  border: 1px solid #333;
  border-radius: 6px;
  background: transparent;
  color: #d4d4d4;
  font-size: 12px;
  cursor: pointer;
  &:hover {
    background: #2a2a2a;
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
