/** The styled elements of the chat panel and its batch cards (one dark palette). */
import styled from 'styled-components';
import { alpha, color, font } from '../styles/tokens';
import { centred, ellipsis, fieldStates, panelCaption, primaryFill } from '../styles/pieces';


export const Panel = styled.aside`
  display: flex;
  flex-direction: column;
  height: 100%;
  min-height: 0;
  background: ${color.panel};
  border-left: 1px solid ${color.divider};
  color: ${color.text};
`;
Panel.displayName = 'Panel';

export const Header = styled.div`
  display: flex;
  justify-content: space-between;
  align-items: center;
  padding: 10px 12px;
  ${panelCaption}
  border-bottom: 1px solid ${color.divider};
`;
Header.displayName = 'Header';

export const HeaderFile = styled.span`
  color: ${color.textFaint};
  text-transform: none;
  letter-spacing: 0;
  ${ellipsis}
  margin-left: 8px;
`;

export const Thread = styled.div`
  flex: 1;
  min-height: 0;
  overflow-y: auto;
  display: flex;
  flex-direction: column;
  gap: 12px;
  padding: 12px;
  &::-webkit-scrollbar {
    width: 6px;
  }
  &::-webkit-scrollbar-thumb {
    background: ${color.raised};
    border-radius: 3px;
  }
`;
Thread.displayName = 'Thread';

export const Empty = styled.div`
  margin: auto;
  text-align: center;
  font-size: 13px;
  line-height: 1.6;
  color: ${color.textDim};
`;
Empty.displayName = 'Empty';

export const Bubble = styled.div<{ $user?: boolean }>`
  display: flex;
  gap: 8px;
  align-items: flex-start;
  ${(p) => (p.$user ? 'align-self: flex-end; max-width: 86%;' : 'width: 100%;')}
`;
Bubble.displayName = 'Bubble';

export const Avatar = styled.div<{ $user?: boolean }>`
  flex: 0 0 22px;
  width: 22px;
  height: 22px;
  border-radius: 50%;
  ${centred}
  font-size: 11px;
  font-weight: 600;
  background: ${(p) => (p.$user ? color.raised : alpha(color.brand, 0.25))};
  color: ${(p) => (p.$user ? color.text : color.info)};
`;
Avatar.displayName = 'Avatar';

export const InflightProse = styled.div`
  display: flex;
  align-items: center;
  gap: 6px;
  font-size: 13px;
  color: ${color.textQuiet};
`;
InflightProse.displayName = 'InflightProse';

export const UserBox = styled.div`
  background: ${color.bubble};
  border: 1px solid ${color.bubbleBorder};
  border-radius: 8px;
  padding: 8px 10px;
  font-size: 13px;
  color: ${color.textStrong};
  white-space: pre-wrap;
  overflow-wrap: anywhere;
`;
UserBox.displayName = 'UserBox';

export const AgentBox = styled.div`
  display: flex;
  flex-direction: column;
  gap: 8px;
  flex: 1;
  min-width: 0;
`;
AgentBox.displayName = 'AgentBox';

export const AgentProse = styled.div`
  font-size: 13px;
  color: ${color.text};
  white-space: pre-wrap;
  overflow-wrap: anywhere;
  line-height: 1.5;
`;
AgentProse.displayName = 'AgentProse';

export const AgentError = styled(AgentProse)`
  color: ${color.danger};
`;
AgentError.displayName = 'AgentError';

export const StoppedNote = styled(AgentProse)`
  color: ${color.warning};
`;
StoppedNote.displayName = 'StoppedNote';

export const RefusedNote = styled(AgentProse)`
  color: ${color.warning};
  font-size: 12px;
`;
RefusedNote.displayName = 'RefusedNote';

export const FetchedChips = styled.div`
  display: flex;
  flex-wrap: wrap;
  gap: 4px;
`;
FetchedChips.displayName = 'FetchedChips';

export const FetchChip = styled.span`
  display: inline-flex;
  align-items: center;
  gap: 4px;
  max-width: 100%;
  padding: 2px 8px;
  border-radius: 999px;
  background: ${color.infoFill};
  color: ${color.info};
  border: 1px solid ${color.infoBorder};
  font-size: 11px;
  ${ellipsis}
`;
FetchChip.displayName = 'FetchChip';

export const CardBox = styled.div`
  background: ${color.card};
  border: 1px solid ${color.border};
  border-radius: 8px;
  overflow: hidden;
`;
CardBox.displayName = 'BatchCard';

export const CardHeader = styled.div`
  display: flex;
  align-items: center;
  gap: 6px;
  padding: 8px 10px;
  font-size: 12px;
  color: ${color.textSecondary};
  cursor: pointer;
  user-select: none;
`;
CardHeader.displayName = 'CardHeader';

export const CardTitle = styled.span`
  color: ${color.textStrong};
  font-weight: 500;
`;

export const CardCount = styled.span`
  color: ${color.textFaint};
  flex: 1;
  min-width: 0;
  ${ellipsis}
`;

const BADGE: Record<string, [string, string]> = {
  accepted: [color.successBadge, color.success],
  rejected: [color.dangerFill, color.danger],
  streaming: [color.infoBadge, color.info],
};

export const StatusBadge = styled.span<{ $status: string }>`
  font-size: 10px;
  text-transform: uppercase;
  letter-spacing: 0.5px;
  padding: 2px 6px;
  border-radius: 4px;
  background: ${(p) => (BADGE[p.$status] ?? [color.warningFill])[0]};
  color: ${(p) => (BADGE[p.$status] ?? ['', color.warning])[1]};
`;
StatusBadge.displayName = 'StatusBadge';

export const DiffList = styled.div`
  max-height: 220px;
  overflow-y: auto;
  border-top: 1px solid ${color.divider};
  font-family: ${font.mono};
  padding: 4px 0;
`;
DiffList.displayName = 'DiffList';

export const DiffRow = styled.div`
  display: flex;
  align-items: center;
  gap: 6px;
  padding: 2px 10px;
  font-size: 11px;
  white-space: nowrap;
`;
DiffRow.displayName = 'DiffRow';

export const MoreRow = styled(DiffRow)`
  font-style: italic;
  color: ${color.textGhost};
`;

export const CellAddr = styled.span`
  flex: 0 0 50px;
  width: 50px;
  color: ${color.info};
  overflow: hidden;
`;
CellAddr.displayName = 'CellAddr';

export const OldVal = styled.span`
  max-width: 90px;
  color: ${color.danger};
  text-decoration: line-through;
  overflow: hidden;
  text-overflow: ellipsis;
`;
OldVal.displayName = 'OldVal';

export const NewVal = styled.span`
  flex: 1;
  min-width: 0;
  color: ${color.success};
  overflow: hidden;
  text-overflow: ellipsis;
`;
NewVal.displayName = 'NewVal';

export const CardActions = styled.div`
  display: flex;
  flex-wrap: wrap;
  gap: 6px;
  padding: 8px 10px;
  border-top: 1px solid ${color.divider};
`;
CardActions.displayName = 'CardActions';

const ButtonBase = styled.button`
  display: inline-flex;
  align-items: center;
  gap: 2px;
  border-radius: 5px;
  font-size: 12px;
  padding: 4px 10px;
  cursor: pointer;
  background: transparent;
`;

export const AcceptBtn = styled(ButtonBase)`
  background: ${color.successSolid};
  border: 1px solid ${color.successSolid};
  color: ${color.onFill};
  &:hover {
    background: ${color.successSolidHover};
  }
`;
AcceptBtn.displayName = 'AcceptBtn';

export const RejectBtn = styled(ButtonBase)`
  border: 1px solid ${color.controlBorder};
  color: ${color.textSecondary};
  &:hover {
    color: ${color.danger};
    border-color: ${color.dangerBorder};
  }
`;
RejectBtn.displayName = 'RejectBtn';

export const GhostBtn = styled(ButtonBase)`
  border: 1px solid ${color.border};
  color: ${color.textMuted};
  font-size: 11px;
  padding: 3px 8px;
`;
GhostBtn.displayName = 'GhostBtn';

export const Composer = styled.div`
  display: flex;
  flex-direction: column;
  gap: 8px;
  padding: 10px 12px;
  border-top: 1px solid ${color.divider};
  background: ${color.base};
`;
Composer.displayName = 'Composer';

export const ComposerTopRow = styled.div`
  display: flex;
  flex-wrap: wrap;
  align-items: center;
  gap: 6px;
`;
ComposerTopRow.displayName = 'ComposerTopRow';

export const AutoToggle = styled.button<{ $auto: boolean }>`
  display: inline-flex;
  align-items: center;
  gap: 4px;
  padding: 2px 8px;
  border-radius: 999px;
  font-size: 10px;
  text-transform: uppercase;
  letter-spacing: 0.5px;
  cursor: pointer;
  border: 1px solid ${(p) => (p.$auto ? alpha(color.success, 0.35) : color.strongBorder)};
  background: ${(p) => (p.$auto ? alpha(color.successSolid, 0.15) : color.hoverFill)};
  color: ${(p) => (p.$auto ? color.success : color.textSecondary)};
`;
AutoToggle.displayName = 'AutoToggle';

export const ModeMenuWrap = styled.div`
  position: relative;
`;
ModeMenuWrap.displayName = 'ModeMenuWrap';

export const ModeMenu = styled.div`
  position: absolute;
  bottom: calc(100% + 6px);
  left: 0;
  min-width: 280px;
  z-index: 20;
  background: ${color.panel};
  border: 1px solid ${color.border};
  border-radius: 8px;
  padding: 4px;
  box-shadow: 0 8px 24px ${alpha(color.shadow, 0.5)};
`;
ModeMenu.displayName = 'ModeMenu';

export const ModeItem = styled.button<{ $active: boolean }>`
  display: block;
  width: 100%;
  text-align: left;
  border: none;
  border-radius: 6px;
  padding: 8px 10px;
  cursor: pointer;
  background: ${(p) => (p.$active ? alpha(color.brand, 0.2) : 'transparent')};
  color: ${color.text};
  &:hover {
    background: ${alpha(color.onFill, 0.05)};
  }
`;
ModeItem.displayName = 'ModeItem';

export const ModeItemTitle = styled.div`
  display: flex;
  align-items: center;
  gap: 4px;
  font-size: 12px;
`;
ModeItemTitle.displayName = 'ModeItemTitle';

export const ModeItemDesc = styled.div`
  font-size: 11px;
  color: ${color.textQuiet};
  margin-top: 2px;
  line-height: 1.4;
`;
ModeItemDesc.displayName = 'ModeItemDesc';

export const SelectionChip = styled.span`
  display: inline-flex;
  align-items: center;
  gap: 4px;
  padding: 2px 4px 2px 8px;
  border-radius: 999px;
  font-size: 11px;
  background: ${alpha(color.brand, 0.2)};
  color: ${color.info};
  border: 1px solid ${alpha(color.brand, 0.45)};
`;
SelectionChip.displayName = 'SelectionChip';

export const SelectionChipDismiss = styled.button`
  width: 14px;
  height: 14px;
  border-radius: 50%;
  border: none;
  display: inline-flex;
  align-items: center;
  justify-content: center;
  padding: 0;
  cursor: pointer;
  background: ${alpha(color.info, 0.15)};
  color: ${color.info};
`;
SelectionChipDismiss.displayName = 'SelectionChipDismiss';

export const ComposerRow = styled.div`
  display: flex;
  align-items: flex-end;
  gap: 8px;
`;
ComposerRow.displayName = 'ComposerRow';

export const Input = styled.textarea`
  flex: 1;
  resize: none;
  min-height: 36px;
  max-height: 160px;
  padding: 8px 10px;
  border-radius: 6px;
  border: 1px solid ${color.border};
  background: ${color.panel};
  color: ${color.text};
  font: inherit;
  font-size: 13px;
  line-height: 18px;
  ${fieldStates}
  /* The hint stays on one line: a second line would grow the empty box. At the
     default panel width the smaller type keeps the whole hint, shortcut included;
     a narrower panel cuts it with an ellipsis. */
  &:placeholder-shown {
    ${ellipsis}
  }
  &::placeholder {
    font-size: 12px;
    ${ellipsis}
  }
`;
Input.displayName = 'Input';

export const SendButton = styled.button`
  flex: 0 0 36px;
  width: 36px;
  height: 36px;
  border-radius: 6px;
  border: none;
  ${centred}
  cursor: pointer;
  ${primaryFill}
  &:disabled {
    opacity: 0.4;
    cursor: default;
  }
`;
SendButton.displayName = 'SendButton';

export const StopBtn = styled.button`
  flex: 0 0 36px;
  width: 36px;
  height: 36px;
  border-radius: 6px;
  ${centred}
  cursor: pointer;
  background: ${color.dangerFill};
  color: ${color.danger};
  border: 1px solid ${color.dangerBorder};
`;
StopBtn.displayName = 'StopBtn';
