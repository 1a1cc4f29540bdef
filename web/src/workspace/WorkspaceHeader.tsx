import styled from 'styled-components';
import { PanelLeftClose, PanelLeftOpen, PanelRightClose, Save, Settings } from 'lucide-react';
import type { WorkbookTab } from '../workbook/records';
import { shortcutText } from '../platformKeys';
import { color } from '../styles/tokens';
import { quietButtonStates } from '../styles/pieces';

export interface WorkspaceHeaderProps {
  tabs: WorkbookTab[];
  activeTab: WorkbookTab | null;
  sidebarOpen: boolean;
  chatOpen: boolean;
  onToggleSidebar(): void;
  onToggleChat(): void;
  onSave(): void;
  onSaveAs(): void;
  onOpenSettings(): void;
}

/** "no session", "1 session", "3 sessions", with " · 1 running" when agents run. */
export function sessionCountText(tabs: { agentRunning: boolean }[]): string {
  if (tabs.length === 0) return 'no session';
  const count = `${tabs.length} ${tabs.length === 1 ? 'session' : 'sessions'}`;
  const running = tabs.filter((t) => t.agentRunning).length;
  return running > 0 ? `${count} · ${running} running` : count;
}

const Bar = styled.div`
  display: flex;
  align-items: center;
  gap: 8px;
  height: 100%;
  box-sizing: border-box;
  padding: 0 10px;
  border-bottom: 1px solid ${color.divider};
  font-size: 12px;
  white-space: nowrap;
  overflow: hidden;
`;

const HeaderButton = styled.button`
  display: inline-flex;
  align-items: center;
  gap: 5px;
  padding: 3px 8px;
  border: 1px solid ${color.border};
  border-radius: 5px;
  background: transparent;
  color: ${color.text};
  font-size: 12px;
  cursor: pointer;
  ${quietButtonStates}
`;
HeaderButton.displayName = 'HeaderButton';

const Product = styled.span`
  font-weight: 700;
  color: ${color.textStrong};
`;

const Dim = styled.span`
  color: ${color.textFaint};
`;

const UntitledName = styled.span`
  font-style: italic;
  color: ${color.textDim};
`;

const Count = styled.span`
  margin-left: auto;
  color: ${color.textMuted};
`;

export function WorkspaceHeader(props: WorkspaceHeaderProps) {
  const { tabs, activeTab, sidebarOpen, chatOpen } = props;
  return (
    <Bar>
      <HeaderButton
        title={sidebarOpen ? 'Hide sessions sidebar' : 'Show sessions sidebar'}
        onClick={props.onToggleSidebar}
      >
        {sidebarOpen ? <PanelLeftClose size={14} /> : <PanelLeftOpen size={14} />}
      </HeaderButton>
      <Product>Tabrelle</Product>
      {activeTab && (
        <>
          <Dim>/</Dim>
          {activeTab.name ? <span>{activeTab.name}</span> : <UntitledName>Untitled session</UntitledName>}
          <Dim>{`· ${activeTab.filename}`}</Dim>
        </>
      )}
      <Count data-testid="session-count">{sessionCountText(tabs)}</Count>
      <HeaderButton disabled={!activeTab} onClick={props.onSave}>
        <Save size={13} />
        Save ({shortcutText('S')})
      </HeaderButton>
      <HeaderButton disabled={!activeTab} title={`Save a copy to a new location (${shortcutText('S', { shift: true })})`} onClick={props.onSaveAs}>
        Save As…
      </HeaderButton>
      <HeaderButton title={chatOpen ? 'Hide chat panel' : 'Show chat panel'} onClick={props.onToggleChat}>
        <PanelRightClose size={14} />
      </HeaderButton>
      <HeaderButton title="API keys, Claude connection" onClick={props.onOpenSettings}>
        <Settings size={13} />
        Settings
      </HeaderButton>
    </Bar>
  );
}
