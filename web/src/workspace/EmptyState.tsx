import styled from 'styled-components';
import { FilePlus, FolderOpen } from 'lucide-react';
import { shortcutText } from '../platformKeys';
import { color } from '../styles/tokens';

const Wrap = styled.div`
  position: absolute;
  inset: 0;
  display: flex;
  flex-direction: column;
  align-items: center;
  justify-content: center;
  gap: 14px;
  color: ${color.textMuted};
  font-size: 13px;
`;
Wrap.displayName = 'EmptyState';

const Title = styled.div`
  font-size: 15px;
  color: ${color.text};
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
  border: 1px solid ${color.brand};
  background: ${color.brand};
  color: ${color.onFill};
  &:hover {
    background: ${color.brandHover};
  }
`;
EmptyPrimaryBtn.displayName = 'EmptyPrimaryBtn';

const EmptySecondaryBtn = styled.button`
  ${baseButton}
  border: 1px solid ${color.strongBorder};
  background: transparent;
  color: ${color.text};
  &:hover {
    background: ${color.hoverFill};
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
