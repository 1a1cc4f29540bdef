import styled from 'styled-components';
import { FilePlus, FolderOpen } from 'lucide-react';
import { shortcutText } from '../platformKeys';

const Wrap = styled.div`
  position: absolute;
  inset: 0;
  display: flex;
  flex-direction: column;
  align-items: center;
  justify-content: center;
  gap: 14px;
  color: #9b9b9b;
  font-size: 13px;
`;
Wrap.displayName = 'EmptyState';

const Title = styled.div`
  font-size: 15px;
  color: #d4d4d4;
`;

const EmptyButtons = styled.div`
  display: flex;
  gap: 10px;
`;
EmptyButtons.displayName = 'EmptyButtons';

const baseButton = `
  display: inline-flex;
  align-items: center;
  gap: 6px;
  padding: 7px 14px;
  border-radius: 6px;
  font-size: 13px;
  cursor: pointer;
`;

const EmptyPrimaryBtn = styled.button`
  ${baseButton}
  border: 1px solid #3363ad;
  background: #3363ad;
  color: #fff;
  &:hover {
    background: #4275c4;
  }
`;
EmptyPrimaryBtn.displayName = 'EmptyPrimaryBtn';

const EmptySecondaryBtn = styled.button`
  ${baseButton}
  border: 1px solid #3a3a3a;
  background: transparent;
  color: #d4d4d4;
  &:hover {
    background: #2a2a2a;
  }
`;
EmptySecondaryBtn.displayName = 'EmptySecondaryBtn';

export function EmptyState({ onNewBlank, onOpenExisting }: { onNewBlank(): void; onOpenExisting(): void }) {
  return (
    <Wrap data-testid="empty-state">
      <Title>No workbook open</Title>
      <EmptyButtons>
        <EmptyPrimaryBtn onClick={onNewBlank}>
          <FilePlus size={14} />
          New blank ({shortcutText('N')})
        </EmptyPrimaryBtn>
        <EmptySecondaryBtn onClick={onOpenExisting}>
          <FolderOpen size={14} />
          Open existing ({shortcutText('T')})
        </EmptySecondaryBtn>
      </EmptyButtons>
      <div>
        or pick one from <b>Recent sessions</b> on the left
      </div>
    </Wrap>
  );
}
