import styled from 'styled-components';
import { alpha, color, font } from '../styles/tokens';
import { backdrop, centred, dialogSurface, ellipsis, fieldStates, inlineCode } from '../styles/pieces';

export const Backdrop = styled.div`
  ${backdrop}
  z-index: 10000;
`;
Backdrop.displayName = 'Backdrop';

// One height for every tab: a dialog that changed height would be centred
// anew and move its tabs from under the pointer.
export const Modal = styled.div`
  width: 540px;
  max-width: calc(100vw - 40px);
  height: min(640px, calc(100vh - 80px));
  display: flex;
  flex-direction: column;
  ${dialogSurface}
  box-shadow: 0 20px 60px ${alpha(color.shadow, 0.5)};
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
  color: ${color.textStrong};
`;
Header.displayName = 'Header';

export const CloseBtn = styled.button`
  display: inline-flex;
  padding: 4px;
  border: 0;
  border-radius: 4px;
  background: transparent;
  color: ${color.textMuted};
  cursor: pointer;
  &:hover {
    background: ${color.hoverFill};
    color: ${color.textStrong};
  }
`;
CloseBtn.displayName = 'CloseBtn';

export const TabStrip = styled.div`
  display: flex;
  gap: 4px;
  padding: 0 16px;
  border-bottom: 1px solid ${color.divider};
`;
TabStrip.displayName = 'TabStrip';

export const TabBtn = styled.button<{ $active: boolean }>`
  padding: 8px 10px;
  border: 0;
  border-bottom: 2px solid ${(p) => (p.$active ? color.brand : 'transparent')};
  background: transparent;
  color: ${(p) => (p.$active ? color.textStrong : color.textMuted)};
  font-size: 12px;
  cursor: pointer;
`;
TabBtn.displayName = 'TabBtn';

export const Loading = styled.div`
  padding: 24px 0;
  text-align: center;
  color: ${color.textMuted};
`;
Loading.displayName = 'Loading';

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
  color: ${color.textFaint};
`;
SectionLabel.displayName = 'SectionLabel';

export const AccountCard = styled.div`
  display: flex;
  flex-direction: column;
  gap: 6px;
  padding: 10px 12px;
  border: 1px solid ${color.divider};
  border-radius: 8px;
  background: ${color.panel};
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
  background: ${color.brand};
  color: ${color.onFill};
  font-size: 11px;
  font-weight: 600;
  ${centred}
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
  color: ${color.textFaint};
`;
AccountFieldLabel.displayName = 'AccountFieldLabel';

export const AccountFieldValue = styled.span`
  font-family: ${font.mono};
  ${ellipsis}
`;
AccountFieldValue.displayName = 'AccountFieldValue';

export const LogoutBtn = styled.button`
  margin-left: auto;
  display: inline-flex;
  align-items: center;
  padding: 4px 8px;
  border: 1px solid ${color.border};
  border-radius: 5px;
  background: transparent;
  color: ${color.text};
  font-size: 11px;
  cursor: pointer;
  &:hover {
    background: ${color.hoverFill};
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
  border: 1px solid ${(p) => (p.$chosen ? color.brand : color.divider)};
  border-radius: 6px;
  background: ${(p) => (p.$chosen ? (p.$tint ?? alpha(color.brand, 0.12)) : 'transparent')};
  cursor: pointer;
`;
ProviderOption.displayName = 'ProviderOption';

export const Radio = styled.span<{ $on: boolean }>`
  width: 14px;
  height: 14px;
  flex: none;
  box-sizing: border-box;
  border: 1px solid ${(p) => (p.$on ? color.brand : color.quiet)};
  border-radius: 50%;
  ${centred}
  &::after {
    content: '';
    width: 6px;
    height: 6px;
    border-radius: 50%;
    background: ${(p) => (p.$on ? color.brand : 'transparent')};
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
    color: ${color.textFaint};
    font-size: 11px;
  }
`;

export const NotConfiguredHint = styled.span`
  display: inline-flex;
  align-items: center;
  gap: 5px;
  font-size: 11px;
  color: ${color.dangerBright};
`;
NotConfiguredHint.displayName = 'NotConfiguredHint';

export const NotConfiguredDot = styled.span`
  width: 5px;
  height: 5px;
  border-radius: 50%;
  background: ${color.dangerSolid};
`;
NotConfiguredDot.displayName = 'NotConfiguredDot';

export const Active = styled.div<{ $ok: boolean }>`
  display: flex;
  align-items: center;
  gap: 4px;
  padding: 6px 10px;
  border-radius: 6px;
  font-size: 12px;
  color: ${(p) => (p.$ok ? color.success : color.danger)};
  background: ${(p) => (p.$ok ? alpha(color.successTint, 0.08) : alpha(color.dangerSolid, 0.08))};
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
  color: ${color.textSecondary};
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
  font-family: ${font.mono};
  font-size: 12px;
  color: ${color.text};
  background: ${color.inset};
  border: 1px solid ${color.border};
  border-radius: 5px;
  ${fieldStates}
`;
Input.displayName = 'Input';

export const RevealBtn = styled.button`
  display: inline-flex;
  align-items: center;
  padding: 0 8px;
  border: 1px solid ${color.border};
  border-radius: 5px;
  background: transparent;
  color: ${color.textMuted};
  cursor: pointer;
`;
RevealBtn.displayName = 'RevealBtn';

export const Hint = styled.div`
  display: flex;
  gap: 5px;
  font-size: 11px;
  line-height: 1.45;
  color: ${color.textFaint};
  svg {
    flex: none;
    margin-top: 2px;
  }
  code {
    font-family: ${font.mono};
    ${inlineCode}
    padding: 0 3px;
  }
`;
Hint.displayName = 'Hint';

export const CodexBox = styled.div`
  display: flex;
  align-items: center;
  gap: 8px;
  padding: 8px 10px;
  border: 1px solid ${alpha(color.successTint, 0.3)};
  border-radius: 6px;
  background: ${alpha(color.successTint, 0.06)};
  font-size: 12px;
  small {
    display: block;
    color: ${color.textMuted};
    font-family: ${font.mono};
    ${ellipsis}
  }
`;

export const Footer = styled.div`
  display: flex;
  justify-content: flex-end;
  gap: 8px;
  padding: 10px 16px;
  border-top: 1px solid ${color.divider};
`;
Footer.displayName = 'Footer';

export const Btn = styled.button<{ $primary?: boolean }>`
  padding: 6px 14px;
  border: 1px solid ${(p) => (p.$primary ? color.brand : color.border)};
  border-radius: 6px;
  background: ${(p) => (p.$primary ? color.brand : 'transparent')};
  color: ${(p) => (p.$primary ? color.onFill : color.text)};
  font-size: 12px;
  cursor: pointer;
  &:hover:not(:disabled) {
    background: ${(p) => (p.$primary ? color.brandHover : color.hoverFill)};
  }
  &:disabled {
    opacity: 0.45;
    cursor: default;
  }
`;
Btn.displayName = 'Btn';
