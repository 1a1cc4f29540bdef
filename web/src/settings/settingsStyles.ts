import styled from 'styled-components';

const mono = `ui-monospace, SFMono-Regular, Menlo, Consolas, monospace`;

export const Backdrop = styled.div`
  position: fixed;
  inset: 0;
  z-index: 10000;
  background: rgba(0, 0, 0, 0.55);
  display: flex;
  align-items: center;
  justify-content: center;
`;
Backdrop.displayName = 'Backdrop';

export const Modal = styled.div`
  width: 540px;
  max-width: calc(100vw - 40px);
  max-height: calc(100vh - 80px);
  display: flex;
  flex-direction: column;
  background: #1e1e1e;
  color: #d4d4d4;
  border: 1px solid #333;
  border-radius: 10px;
  box-shadow: 0 20px 60px rgba(0, 0, 0, 0.5);
  font-size: 13px;
  overflow: hidden;
`;
Modal.displayName = 'Modal';

export const Header = styled.div`
  display: flex;
  align-items: center;
  justify-content: space-between;
  padding: 14px 16px 8px;
  font-size: 15px;
  font-weight: 600;
  color: #e4e4e4;
`;
Header.displayName = 'Header';

export const CloseBtn = styled.button`
  display: inline-flex;
  padding: 4px;
  border: 0;
  border-radius: 4px;
  background: transparent;
  color: #9b9b9b;
  cursor: pointer;
  &:hover {
    background: #2a2a2a;
    color: #e4e4e4;
  }
`;
CloseBtn.displayName = 'CloseBtn';

export const TabStrip = styled.div`
  display: flex;
  gap: 4px;
  padding: 0 16px;
  border-bottom: 1px solid #2a2a2a;
`;
TabStrip.displayName = 'TabStrip';

export const TabBtn = styled.button<{ $active: boolean }>`
  padding: 8px 10px;
  border: 0;
  border-bottom: 2px solid ${(p) => (p.$active ? '#3363AD' : 'transparent')};
  background: transparent;
  color: ${(p) => (p.$active ? '#e4e4e4' : '#9b9b9b')};
  font-size: 12px;
  cursor: pointer;
`;
TabBtn.displayName = 'TabBtn';

export const Body = styled.div`
  flex: 1;
  overflow-y: auto;
  padding: 14px 16px;
  display: flex;
  flex-direction: column;
  gap: 10px;
`;
Body.displayName = 'Body';

export const SectionLabel = styled.div`
  margin-top: 6px;
  font-size: 11px;
  font-weight: 600;
  letter-spacing: 0.05em;
  text-transform: uppercase;
  color: #7c7c7c;
`;
SectionLabel.displayName = 'SectionLabel';

export const AccountCard = styled.div`
  display: flex;
  flex-direction: column;
  gap: 6px;
  padding: 10px 12px;
  border: 1px solid #2a2a2a;
  border-radius: 8px;
  background: #252526;
`;
AccountCard.displayName = 'AccountCard';

export const AccountHeader = styled.div`
  display: flex;
  align-items: center;
  gap: 10px;
`;
AccountHeader.displayName = 'AccountHeader';

export const Avatar = styled.div`
  width: 28px;
  height: 28px;
  flex: none;
  border-radius: 50%;
  background: #3363ad;
  color: #fff;
  font-size: 11px;
  font-weight: 600;
  display: flex;
  align-items: center;
  justify-content: center;
`;
Avatar.displayName = 'Avatar';

export const AccountField = styled.div`
  display: grid;
  grid-template-columns: 110px 1fr;
  gap: 8px;
  font-size: 12px;
`;
AccountField.displayName = 'AccountField';

export const AccountFieldLabel = styled.span`
  color: #7c7c7c;
`;
AccountFieldLabel.displayName = 'AccountFieldLabel';

export const AccountFieldValue = styled.span`
  font-family: ${mono};
  overflow: hidden;
  text-overflow: ellipsis;
  white-space: nowrap;
`;
AccountFieldValue.displayName = 'AccountFieldValue';

export const LogoutBtn = styled.button`
  margin-left: auto;
  display: inline-flex;
  align-items: center;
  padding: 4px 8px;
  border: 1px solid #333;
  border-radius: 5px;
  background: transparent;
  color: #d4d4d4;
  font-size: 11px;
  cursor: pointer;
  &:hover {
    background: #2a2a2a;
  }
`;
LogoutBtn.displayName = 'LogoutBtn';

export const ProviderGroup = styled.div`
  display: flex;
  flex-direction: column;
  gap: 6px;
`;
ProviderGroup.displayName = 'ProviderGroup';

export const ProviderOption = styled.div<{ $chosen: boolean; $tint?: string }>`
  display: flex;
  align-items: center;
  gap: 10px;
  padding: 8px 10px;
  border: 1px solid ${(p) => (p.$chosen ? '#3363AD' : '#2a2a2a')};
  border-radius: 6px;
  background: ${(p) => (p.$chosen ? (p.$tint ?? 'rgba(51, 99, 173, 0.12)') : 'transparent')};
  cursor: pointer;
`;
ProviderOption.displayName = 'ProviderOption';

export const Radio = styled.span<{ $on: boolean }>`
  width: 14px;
  height: 14px;
  flex: none;
  box-sizing: border-box;
  border: 1px solid ${(p) => (p.$on ? '#3363AD' : '#555')};
  border-radius: 50%;
  display: flex;
  align-items: center;
  justify-content: center;
  &::after {
    content: '';
    width: 6px;
    height: 6px;
    border-radius: 50%;
    background: ${(p) => (p.$on ? '#3363AD' : 'transparent')};
  }
`;
Radio.displayName = 'Radio';

export const OptionText = styled.div`
  display: flex;
  flex-direction: column;
  gap: 2px;
  min-width: 0;
  flex: 1;
  small {
    color: #7c7c7c;
    font-size: 11px;
  }
`;

export const NotConfiguredHint = styled.span`
  display: inline-flex;
  align-items: center;
  gap: 5px;
  font-size: 11px;
  color: #f87171;
`;
NotConfiguredHint.displayName = 'NotConfiguredHint';

export const NotConfiguredDot = styled.span`
  width: 5px;
  height: 5px;
  border-radius: 50%;
  background: #ef4444;
`;
NotConfiguredDot.displayName = 'NotConfiguredDot';

export const Active = styled.div<{ $ok: boolean }>`
  display: flex;
  align-items: center;
  gap: 4px;
  padding: 6px 10px;
  border-radius: 6px;
  font-size: 12px;
  color: ${(p) => (p.$ok ? '#86efac' : '#fca5a5')};
  background: ${(p) => (p.$ok ? 'rgba(34, 197, 94, 0.08)' : 'rgba(239, 68, 68, 0.08)')};
`;
Active.displayName = 'Active';

export const FieldGroup = styled.div`
  display: flex;
  flex-direction: column;
  gap: 4px;
`;
FieldGroup.displayName = 'FieldGroup';

export const FieldLabel = styled.label`
  font-size: 12px;
  color: #b3b3b3;
`;
FieldLabel.displayName = 'FieldLabel';

export const FieldRow = styled.div`
  display: flex;
  gap: 6px;
`;
FieldRow.displayName = 'FieldRow';

export const Input = styled.input`
  flex: 1;
  min-width: 0;
  padding: 6px 8px;
  font-family: ${mono};
  font-size: 12px;
  color: #d4d4d4;
  background: #161616;
  border: 1px solid #333;
  border-radius: 5px;
  outline: none;
  &:focus {
    border-color: #3363ad;
  }
  &:disabled {
    opacity: 0.5;
  }
`;
Input.displayName = 'Input';

export const RevealBtn = styled.button`
  display: inline-flex;
  align-items: center;
  padding: 0 8px;
  border: 1px solid #333;
  border-radius: 5px;
  background: transparent;
  color: #9b9b9b;
  cursor: pointer;
`;
RevealBtn.displayName = 'RevealBtn';

export const Hint = styled.div`
  display: flex;
  gap: 5px;
  font-size: 11px;
  line-height: 1.45;
  color: #7c7c7c;
  svg {
    flex: none;
    margin-top: 2px;
  }
  code {
    font-family: ${mono};
    background: #161616;
    color: #c4c4c4;
    padding: 0 3px;
    border-radius: 3px;
  }
`;
Hint.displayName = 'Hint';

export const CodexBox = styled.div`
  display: flex;
  align-items: center;
  gap: 8px;
  padding: 8px 10px;
  border: 1px solid rgba(34, 197, 94, 0.3);
  border-radius: 6px;
  background: rgba(34, 197, 94, 0.06);
  font-size: 12px;
  small {
    display: block;
    color: #9b9b9b;
    font-family: ${mono};
    overflow: hidden;
    text-overflow: ellipsis;
    white-space: nowrap;
  }
`;

export const Footer = styled.div`
  display: flex;
  justify-content: flex-end;
  gap: 8px;
  padding: 10px 16px;
  border-top: 1px solid #2a2a2a;
`;
Footer.displayName = 'Footer';

export const Btn = styled.button<{ $primary?: boolean }>`
  padding: 6px 14px;
  border: 1px solid ${(p) => (p.$primary ? '#3363AD' : '#333')};
  border-radius: 6px;
  background: ${(p) => (p.$primary ? '#3363AD' : 'transparent')};
  color: ${(p) => (p.$primary ? '#fff' : '#d4d4d4')};
  font-size: 12px;
  cursor: pointer;
  &:hover:not(:disabled) {
    background: ${(p) => (p.$primary ? '#4275c4' : '#2a2a2a')};
  }
  &:disabled {
    opacity: 0.45;
    cursor: default;
  }
`;
Btn.displayName = 'Btn';
