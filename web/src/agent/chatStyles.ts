/** The styled elements of the chat panel and its batch cards (one dark palette). */
import styled, { keyframes } from 'styled-components';
import { LoaderCircle } from 'lucide-react';

const turn = keyframes`from { transform: rotate(0deg); } to { transform: rotate(360deg); }`;

export const Panel = styled.aside`
  display: flex;
  flex-direction: column;
  height: 100%;
  min-height: 0;
  background: #252526;
  border-left: 1px solid #2a2a2a;
  color: #d4d4d4;
`;
Panel.displayName = 'Panel';

export const Header = styled.div`
  display: flex;
  justify-content: space-between;
  align-items: center;
  padding: 10px 12px;
  font-size: 11px;
  text-transform: uppercase;
  letter-spacing: 0.5px;
  color: #b3b3b3;
  border-bottom: 1px solid #2a2a2a;
`;
Header.displayName = 'Header';

export const HeaderFile = styled.span`
  color: #7c7c7c;
  text-transform: none;
  letter-spacing: 0;
  overflow: hidden;
  text-overflow: ellipsis;
  white-space: nowrap;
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
    background: #3a3a3a;
    border-radius: 3px;
  }
`;
Thread.displayName = 'Thread';

export const Empty = styled.div`
  margin: auto;
  text-align: center;
  font-size: 13px;
  line-height: 1.6;
  color: #6f6f6f;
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
  display: flex;
  align-items: center;
  justify-content: center;
  font-size: 11px;
  font-weight: 600;
  background: ${(p) => (p.$user ? '#3a3a3a' : 'rgba(51, 99, 173, 0.25)')};
  color: ${(p) => (p.$user ? '#d4d4d4' : '#93c5fd')};
`;
Avatar.displayName = 'Avatar';

export const Spin = styled(LoaderCircle)`
  animation: ${turn} 0.9s linear infinite;
  flex: none;
`;
Spin.displayName = 'Spin';

export const InflightProse = styled.div`
  display: flex;
  align-items: center;
  gap: 6px;
  font-size: 13px;
  color: #8c8c8c;
`;
InflightProse.displayName = 'InflightProse';

export const UserBox = styled.div`
  background: #2d2d2d;
  border: 1px solid #353535;
  border-radius: 8px;
  padding: 8px 10px;
  font-size: 13px;
  color: #e4e4e4;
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
  color: #d4d4d4;
  white-space: pre-wrap;
  overflow-wrap: anywhere;
  line-height: 1.5;
`;
AgentProse.displayName = 'AgentProse';

export const AgentError = styled(AgentProse)`
  color: #fca5a5;
`;
AgentError.displayName = 'AgentError';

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
  background: #1d2c3a;
  color: #93c5fd;
  border: 1px solid #2a3f5a;
  font-size: 11px;
  white-space: nowrap;
  overflow: hidden;
  text-overflow: ellipsis;
`;
FetchChip.displayName = 'FetchChip';

export const CardBox = styled.div`
  background: #1f1f20;
  border: 1px solid #333;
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
  color: #b3b3b3;
  cursor: pointer;
  user-select: none;
`;
CardHeader.displayName = 'CardHeader';

export const CardTitle = styled.span`
  color: #e4e4e4;
  font-weight: 500;
`;

export const CardCount = styled.span`
  color: #7c7c7c;
  flex: 1;
  min-width: 0;
  overflow: hidden;
  text-overflow: ellipsis;
  white-space: nowrap;
`;

const BADGE: Record<string, [string, string]> = {
  accepted: ['#1f3a2a', '#86efac'],
  rejected: ['#3a1f1f', '#fca5a5'],
  streaming: ['#1f2c3a', '#93c5fd'],
};

export const StatusBadge = styled.span<{ $status: string }>`
  font-size: 10px;
  text-transform: uppercase;
  letter-spacing: 0.5px;
  padding: 2px 6px;
  border-radius: 4px;
  background: ${(p) => (BADGE[p.$status] ?? ['#3a311f'])[0]};
  color: ${(p) => (BADGE[p.$status] ?? ['', '#fde68a'])[1]};
`;
StatusBadge.displayName = 'StatusBadge';

export const DiffList = styled.div`
  max-height: 220px;
  overflow-y: auto;
  border-top: 1px solid #2a2a2a;
  font-family: ui-monospace, SFMono-Regular, Menlo, Consolas, monospace;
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
  color: #666;
`;

export const CellAddr = styled.span`
  flex: 0 0 50px;
  width: 50px;
  color: #93c5fd;
  overflow: hidden;
`;
CellAddr.displayName = 'CellAddr';

export const OldVal = styled.span`
  max-width: 90px;
  color: #fca5a5;
  text-decoration: line-through;
  overflow: hidden;
  text-overflow: ellipsis;
`;
OldVal.displayName = 'OldVal';

export const NewVal = styled.span`
  flex: 1;
  min-width: 0;
  color: #86efac;
  overflow: hidden;
  text-overflow: ellipsis;
`;
NewVal.displayName = 'NewVal';

export const CardActions = styled.div`
  display: flex;
  flex-wrap: wrap;
  gap: 6px;
  padding: 8px 10px;
  border-top: 1px solid #2a2a2a;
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
  background: #16a34a;
  border: 1px solid #16a34a;
  color: #fff;
  &:hover {
    background: #15803d;
  }
`;
AcceptBtn.displayName = 'AcceptBtn';

export const RejectBtn = styled(ButtonBase)`
  border: 1px solid #444;
  color: #b3b3b3;
  &:hover {
    color: #fca5a5;
    border-color: #7f1d1d;
  }
`;
RejectBtn.displayName = 'RejectBtn';

export const GhostBtn = styled(ButtonBase)`
  border: 1px solid #333;
  color: #9b9b9b;
  font-size: 11px;
  padding: 3px 8px;
`;
GhostBtn.displayName = 'GhostBtn';

export const Composer = styled.div`
  display: flex;
  flex-direction: column;
  gap: 8px;
  padding: 10px 12px;
  border-top: 1px solid #2a2a2a;
  background: #1e1e1e;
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
  border: 1px solid ${(p) => (p.$auto ? 'rgba(134, 239, 172, 0.35)' : '#3a3a3a')};
  background: ${(p) => (p.$auto ? 'rgba(22, 163, 74, 0.15)' : '#2a2a2a')};
  color: ${(p) => (p.$auto ? '#86efac' : '#b3b3b3')};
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
  background: #252526;
  border: 1px solid #333;
  border-radius: 8px;
  padding: 4px;
  box-shadow: 0 8px 24px rgba(0, 0, 0, 0.5);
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
  background: ${(p) => (p.$active ? 'rgba(51, 99, 173, 0.2)' : 'transparent')};
  color: #d4d4d4;
  &:hover {
    background: rgba(255, 255, 255, 0.05);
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
  color: #8c8c8c;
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
  background: rgba(51, 99, 173, 0.2);
  color: #93c5fd;
  border: 1px solid rgba(51, 99, 173, 0.45);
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
  background: rgba(147, 197, 253, 0.15);
  color: #93c5fd;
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
  border: 1px solid #333;
  background: #252526;
  color: #d4d4d4;
  font: inherit;
  font-size: 13px;
  line-height: 18px;
  outline: none;
  /* The hint stays on one line: a second line would grow the empty box. At the
     default panel width the smaller type keeps the whole hint, shortcut included;
     a narrower panel cuts it with an ellipsis. */
  &:placeholder-shown {
    white-space: nowrap;
    overflow: hidden;
    text-overflow: ellipsis;
  }
  &::placeholder {
    font-size: 12px;
    white-space: nowrap;
    overflow: hidden;
    text-overflow: ellipsis;
  }
  &:focus {
    border-color: #3363ad;
  }
  &:disabled {
    opacity: 0.5;
  }
`;
Input.displayName = 'Input';

export const SendButton = styled.button`
  flex: 0 0 36px;
  width: 36px;
  height: 36px;
  border-radius: 6px;
  border: none;
  display: flex;
  align-items: center;
  justify-content: center;
  cursor: pointer;
  background: #3363ad;
  color: #fff;
  &:hover:not(:disabled) {
    background: #4275c4;
  }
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
  display: flex;
  align-items: center;
  justify-content: center;
  cursor: pointer;
  background: #3a1f1f;
  color: #fca5a5;
  border: 1px solid #7f1d1d;
`;
StopBtn.displayName = 'StopBtn';
