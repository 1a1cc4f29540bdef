import styled from 'styled-components';
import { Input as SettingsInput } from '../settings/settingsStyles';

export const Page = styled.div`
  min-height: 100vh;
  box-sizing: border-box;
  background: #1e1e1e;
  color: #d4d4d4;
  display: flex;
  align-items: center;
  justify-content: center;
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
  color: #e4e4e4;
  font-size: 14px;
  font-weight: 600;
`;
Brand.displayName = 'Brand';

export const BrandMark = styled.div`
  width: 28px;
  height: 28px;
  border-radius: 6px;
  background: linear-gradient(135deg, #3363ad, #5687cf);
  display: flex;
  align-items: center;
  justify-content: center;
  color: #fff;
`;
BrandMark.displayName = 'BrandMark';

export const Title = styled.h1`
  margin: 0;
  font-size: 28px;
  font-weight: 600;
  color: #f4f4f4;
`;
Title.displayName = 'Title';

export const Subtitle = styled.p`
  margin: 6px 0 0;
  font-size: 14px;
  color: #9b9b9b;
`;
Subtitle.displayName = 'Subtitle';

export const Tabs = styled.div`
  display: flex;
  padding: 3px;
  gap: 3px;
  background: #161616;
  border: 1px solid #2a2a2a;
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
  background: ${(p) => (p.$active ? '#2a2a2a' : 'transparent')};
  color: ${(p) => (p.$active ? '#e4e4e4' : '#9b9b9b')};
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

// #8f8f8f rather than #7c7c7c: help and skip texts meet 4.5:1 on the page (5.2:1).
export const HelpText = styled.p`
  margin: 0;
  font-size: 12px;
  color: #8f8f8f;
  line-height: 1.5;
  code {
    background: #161616;
    color: #c4c4c4;
    padding: 1px 4px;
    border-radius: 3px;
  }
`;
HelpText.displayName = 'HelpText';

export const SignedInBox = styled.div`
  display: flex;
  align-items: center;
  gap: 8px;
  padding: 10px 12px;
  border-radius: 6px;
  color: #86efac;
  background: rgba(34, 197, 94, 0.08);
  border: 1px solid rgba(34, 197, 94, 0.3);
  font-size: 13px;
`;
SignedInBox.displayName = 'SignedInBox';

export const AccountTag = styled.span`
  margin-left: auto;
  font-family: ui-monospace, SFMono-Regular, Menlo, monospace;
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
  background: #3363ad;
  color: #fff;
  font-size: 13px;
  cursor: pointer;
  &:hover:not(:disabled) {
    background: #4275c4;
  }
  &:disabled {
    opacity: 0.45;
    cursor: default;
  }
`;
PrimaryBtn.displayName = 'PrimaryBtn';

export const SkipBtn = styled.button`
  border: 0;
  background: transparent;
  color: #8f8f8f;
  font-size: 12px;
  cursor: pointer;
  &:hover {
    color: #b3b3b3;
  }
`;
SkipBtn.displayName = 'SkipBtn';
