import styled from 'styled-components';
import { Input as SettingsInput } from '../settings/settingsStyles';
import { alpha, color, font } from '../styles/tokens';
import { centred, inlineCode, primaryFill } from '../styles/pieces';

export const Page = styled.div`
  min-height: 100vh;
  box-sizing: border-box;
  background: ${color.base};
  color: ${color.text};
  ${centred}
  padding: 24px;
  font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif;
`;
Page.displayName = 'Page';

export const Card = styled.div`
  display: flex;
  flex-direction: column;
  width: 100%;
  max-width: 520px;
  gap: 24px;
`;
Card.displayName = 'Card';

export const Brand = styled.div`
  display: flex;
  align-items: center;
  gap: 10px;
  color: ${color.textStrong};
  font-size: 14px;
  font-weight: 600;
`;
Brand.displayName = 'Brand';

export const BrandMark = styled.div`
  width: 28px;
  height: 28px;
  border-radius: 6px;
  background: linear-gradient(135deg, ${color.brand}, ${color.brandLight});
  ${centred}
  color: ${color.onFill};
`;
BrandMark.displayName = 'BrandMark';

export const Title = styled.h1`
  margin: 0;
  font-size: 28px;
  font-weight: 600;
  color: ${color.textTitle};
`;
Title.displayName = 'Title';

export const Subtitle = styled.p`
  margin: 6px 0 0;
  font-size: 14px;
  color: ${color.textMuted};
`;
Subtitle.displayName = 'Subtitle';

export const Tabs = styled.div`
  display: flex;
  padding: 3px;
  gap: 3px;
  background: ${color.inset};
  border: 1px solid ${color.divider};
  border-radius: 8px;
`;
Tabs.displayName = 'Tabs';

export const Tab = styled.button<{ $active: boolean }>`
  flex: 1;
  padding: 7px 8px;
  border: 0;
  border-radius: 6px;
  font-size: 12px;
  cursor: pointer;
  background: ${(p) => (p.$active ? color.hoverFill : 'transparent')};
  color: ${(p) => (p.$active ? color.textStrong : color.textMuted)};
`;
Tab.displayName = 'Tab';

export const Body = styled.div`
  display: flex;
  flex-direction: column;
  gap: 8px;
`;

// The credential inputs match the settings dialog's, a little roomier.
export { FieldLabel, FieldRow, RevealBtn } from '../settings/settingsStyles';

export const Input = styled(SettingsInput)`
  padding: 8px 10px;
  border-radius: 6px;
`;

// textHelp rather than textFaint: help and skip texts meet 4.5:1 on the page (5.2:1).
export const HelpText = styled.p`
  margin: 0;
  font-size: 12px;
  color: ${color.textHelp};
  line-height: 1.5;
  code {
    ${inlineCode}
    padding: 1px 4px;
  }
`;
HelpText.displayName = 'HelpText';

export const SignedInBox = styled.div`
  display: flex;
  align-items: center;
  gap: 8px;
  padding: 10px 12px;
  border-radius: 6px;
  color: ${color.success};
  background: ${alpha(color.successTint, 0.08)};
  border: 1px solid ${alpha(color.successTint, 0.3)};
  font-size: 13px;
`;
SignedInBox.displayName = 'SignedInBox';

export const AccountTag = styled.span`
  margin-left: auto;
  font-family: ${font.mono};
  font-size: 11px;
`;

export const Actions = styled.div`
  display: flex;
  align-items: center;
  justify-content: space-between;
`;
Actions.displayName = 'Actions';

export const PrimaryBtn = styled.button`
  display: inline-flex;
  align-items: center;
  gap: 6px;
  padding: 8px 16px;
  border: 0;
  border-radius: 6px;
  ${primaryFill}
  font-size: 13px;
  cursor: pointer;
  &:disabled {
    opacity: 0.45;
    cursor: default;
  }
`;
PrimaryBtn.displayName = 'PrimaryBtn';

export const SkipBtn = styled.button`
  border: 0;
  background: transparent;
  color: ${color.textHelp};
  font-size: 12px;
  cursor: pointer;
  &:hover {
    color: ${color.textSecondary};
  }
`;
SkipBtn.displayName = 'SkipBtn';
