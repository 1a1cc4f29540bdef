import { useEffect } from 'react';
import styled, { css } from 'styled-components';
import { TriangleAlert, X } from 'lucide-react';
import type { WorkbookTab } from '../workbook/records';
import { saveButtonText, unsavedMessage } from './guardText';
import { HeaderCloseButton } from './headerCloseButton';
import { alpha, color } from '../styles/tokens';
import { backdrop, dialogSurface } from '../styles/pieces';

export interface UnsavedChangesDialogProps {
  open: boolean;
  dirtyTabs: WorkbookTab[];
  saving: boolean;
  onSave(): void;
  onDiscard(): void;
  onCancel(): void;
  /** What happens to the workbooks: closing the window (the default) or closing one tab. */
  closing?: 'window' | 'tab';
}

const Backdrop = styled.div`
  ${backdrop}
  z-index: 1000;
`;
Backdrop.displayName = 'Backdrop';

const Modal = styled.div`
  width: 440px;
  max-width: calc(100vw - 40px);
  box-sizing: border-box;
  ${dialogSurface}
  box-shadow: 0 12px 32px ${alpha(color.shadow, 0.4)};
`;
Modal.displayName = 'Modal';

const Header = styled.div`
  display: flex;
  align-items: center;
  gap: 8px;
  padding: 12px 16px;
  border-bottom: 1px solid ${color.divider};
  font-size: 13px;
  font-weight: 600;
  color: ${color.textStrong};
`;
Header.displayName = 'Header';

const HeaderIcon = styled.span`
  display: flex;
  color: ${color.warningIcon};
`;
HeaderIcon.displayName = 'HeaderIcon';

const CloseBtn = styled(HeaderCloseButton)``;
CloseBtn.displayName = 'CloseBtn';

const Body = styled.div`
  padding: 14px 16px;
`;
Body.displayName = 'Body';

const Message = styled.p<{ $note?: boolean }>`
  margin: 0;
  font-size: ${(p) => (p.$note ? '12px' : '13px')};
  color: ${(p) => (p.$note ? color.textMuted : color.text)};
`;
Message.displayName = 'Message';

const FileList = styled.ul`
  margin: 8px 0 10px;
  padding-left: 20px;
  font-size: 12px;
  color: ${color.textStrong};
`;
FileList.displayName = 'FileList';

const Footer = styled.div`
  display: flex;
  justify-content: flex-end;
  gap: 8px;
  padding: 12px 16px;
  border-top: 1px solid ${color.divider};
`;
Footer.displayName = 'Footer';

type Variant = 'default' | 'danger' | 'primary';

const VARIANTS: Record<Variant, ReturnType<typeof css>> = {
  default: css`
    background: transparent;
    border-color: ${color.strongBorder};
    color: ${color.text};
    &:hover:not(:disabled) {
      background: ${color.hoverFill};
    }
  `,
  danger: css`
    background: transparent;
    border-color: ${color.dangerBorder};
    color: ${color.danger};
    &:hover:not(:disabled) {
      background: ${alpha(color.dangerBorder, 0.35)};
    }
  `,
  primary: css`
    background: ${color.brand};
    border-color: ${color.brand};
    color: ${color.onFill};
    &:hover:not(:disabled) {
      background: ${color.brandHover};
    }
  `,
};

const Btn = styled.button<{ $variant: Variant }>`
  padding: 6px 14px;
  border: 1px solid;
  border-radius: 6px;
  font-size: 12px;
  cursor: pointer;
  ${(p) => VARIANTS[p.$variant]}
  &:disabled {
    opacity: 0.6;
    cursor: default;
  }
`;
Btn.displayName = 'Btn';

/** Lists the workbooks with unsaved changes after a close request, and offers to save them. */
export function UnsavedChangesDialog({ open, dirtyTabs, saving, onSave, onDiscard, onCancel, closing = 'window' }: UnsavedChangesDialogProps) {
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !saving) onCancel();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open, saving, onCancel]);

  if (!open) return null;
  return (
    <Backdrop
      onClick={(event) => {
        if (event.target === event.currentTarget && !saving) onCancel();
      }}
    >
      <Modal role="dialog" aria-modal="true" aria-label="Unsaved changes">
        <Header>
          <HeaderIcon>
            <TriangleAlert size={14} />
          </HeaderIcon>
          <span>Unsaved changes</span>
          <CloseBtn title="Dismiss (Esc)" disabled={saving} onClick={onCancel}>
            <X size={14} />
          </CloseBtn>
        </Header>
        <Body>
          <Message>{unsavedMessage(dirtyTabs.length)}</Message>
          <FileList>
            {dirtyTabs.map((tab) => (
              <li key={tab.id}>{tab.filename}</li>
            ))}
          </FileList>
          <Message $note>{closing === 'tab' ? 'Save before closing, or discard to lose them.' : 'Save before quitting, or discard to lose them.'}</Message>
        </Body>
        <Footer>
          <Btn $variant="default" disabled={saving} onClick={onCancel}>
            Cancel
          </Btn>
          <Btn $variant="danger" disabled={saving} onClick={onDiscard}>
            Discard
          </Btn>
          <Btn $variant="primary" disabled={saving} onClick={onSave}>
            {saveButtonText(dirtyTabs.length, saving)}
          </Btn>
        </Footer>
      </Modal>
    </Backdrop>
  );
}
