import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import styled from 'styled-components';
import { X } from 'lucide-react';
import type { WorkbookTab } from '../workbook/records';
import { Fineprint, Name } from './panelText';
import { color } from '../styles/tokens';
import { StepSpinner } from '../styles/StepSpinner';

export interface TabBarProps {
  tabs: WorkbookTab[];
  activeTabId: string | null;
  onActivate(id: string): void;
  onClose(id: string): void;
  onRename(id: string, name: string): void;
}


const Bar = styled.div`
  display: flex;
  height: 52px;
  box-sizing: border-box;
  border-bottom: 1px solid ${color.divider};
  overflow-x: auto;
  overflow-y: hidden;
  scrollbar-width: none;
  &::-webkit-scrollbar {
    display: none;
  }
`;
Bar.displayName = 'Bar';

const CloseBtn = styled.button`
  display: none;
  align-items: center;
  justify-content: center;
  padding: 2px;
  border: none;
  border-radius: 3px;
  background: transparent;
  color: inherit;
  cursor: pointer;
  &:hover {
    background: ${color.border};
  }
`;
CloseBtn.displayName = 'CloseBtn';

const Tab = styled.div<{ $active: boolean }>`
  display: flex;
  align-items: center;
  gap: 8px;
  flex: 0 0 auto;
  min-width: 200px;
  max-width: 280px;
  box-sizing: border-box;
  padding: 0 14px;
  cursor: pointer;
  user-select: none;
  background: ${(p) => (p.$active ? color.panel : color.base)};
  border-top: 2px solid ${(p) => (p.$active ? color.brand : 'transparent')};
  color: ${(p) => (p.$active ? color.textStrong : color.textMuted)};
  &:hover {
    background: ${(p) => (p.$active ? color.panel : color.tabHover)};
    color: ${color.text};
  }
  &:hover ${CloseBtn} {
    display: flex;
  }
`;
Tab.displayName = 'Tab';

const TabLabel = styled.div`
  display: flex;
  flex-direction: column;
  flex: 1 1 auto;
  min-width: 0;
`;
TabLabel.displayName = 'TabLabel';


const NameInput = styled.input`
  font-size: 12px;
  color: ${color.textStrong};
  background: ${color.sidebar};
  border: 1px solid ${color.controlBorder};
  border-radius: 3px;
  padding: 1px 4px;
  outline: none;
  min-width: 0;
  &:focus {
    border-color: ${color.brand};
  }
`;
NameInput.displayName = 'NameInput';

const Trailing = styled.div`
  display: flex;
  flex-direction: column;
  align-items: center;
  gap: 4px;
  flex: 0 0 auto;
`;
Trailing.displayName = 'Trailing';

const Spin = styled(StepSpinner)`
  color: ${color.brand};
`;
Spin.displayName = 'Spin';

const DirtyDot = styled.span`
  width: 6px;
  height: 6px;
  border-radius: 50%;
  background: ${color.text};
`;
DirtyDot.displayName = 'DirtyDot';

const Spacer = styled.span`
  width: 6px;
  height: 6px;
`;

/** The open workbooks as tabs: switch, rename on double-click, close. */
export function TabBar({ tabs, activeTabId, onActivate, onClose, onRename }: TabBarProps) {
  const [editingTabId, setEditingTabId] = useState<string | null>(null);
  const [editText, setEditText] = useState('');
  // The rename in progress, read synchronously: the input's blur after Enter
  // or Escape must not end it a second time.
  const editingRef = useRef<string | null>(null);
  const startEditing = (id: string | null) => {
    editingRef.current = id;
    setEditingTabId(id);
  };

  // A rename ends when its tab goes away.
  useEffect(() => {
    if (editingTabId !== null && !tabs.some((t) => t.id === editingTabId)) startEditing(null);
  }, [tabs, editingTabId]);

  const commit = (id: string) => {
    if (editingRef.current !== id) return;
    const name = editText.trim();
    startEditing(null);
    if (name !== '') onRename(id, name);
  };

  const onInputKey = (id: string, event: KeyboardEvent<HTMLInputElement>) => {
    event.stopPropagation();
    if (event.key === 'Enter') {
      event.preventDefault();
      commit(id);
    } else if (event.key === 'Escape') {
      startEditing(null);
    }
  };

  return (
    <Bar role="tablist">
      {tabs.map((tab) => {
        const editing = tab.id === editingTabId;
        const shownName = tab.name || 'Untitled session';
        return (
          <Tab
            key={tab.id}
            role="tab"
            aria-selected={tab.id === activeTabId}
            data-tab-id={tab.id}
            $active={tab.id === activeTabId}
            title={`${shownName} · ${tab.path}`}
            onClick={() => {
              if (!editing) onActivate(tab.id);
            }}
            onDoubleClick={(event) => {
              event.stopPropagation();
              setEditText(tab.name ?? '');
              startEditing(tab.id);
            }}
          >
            <TabLabel>
              {editing ? (
                <NameInput
                  autoFocus
                  value={editText}
                  aria-label="Session name"
                  onChange={(e) => setEditText(e.target.value)}
                  onKeyDown={(e) => onInputKey(tab.id, e)}
                  onKeyUp={(e) => e.stopPropagation()}
                  onClick={(e) => e.stopPropagation()}
                  onDoubleClick={(e) => e.stopPropagation()}
                  onBlur={() => commit(tab.id)}
                />
              ) : (
                <Name $untitled={!tab.name}>{shownName}</Name>
              )}
              <Fineprint>{tab.filename}</Fineprint>
            </TabLabel>
            <Trailing>
              {tab.agentRunning ? (
                <Spin size={12} data-testid="tab-spinner" />
              ) : tab.dirty ? (
                <DirtyDot data-testid="tab-dirty" />
              ) : (
                <Spacer />
              )}
              <CloseBtn
                aria-label="Close session"
                onClick={(event) => {
                  event.stopPropagation();
                  onClose(tab.id);
                }}
              >
                <X size={12} />
              </CloseBtn>
            </Trailing>
          </Tab>
        );
      })}
    </Bar>
  );
}
