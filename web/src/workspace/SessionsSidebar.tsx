import styled from 'styled-components';
import { Archive, Clock, FilePlus, FolderOpen, Trash2 } from 'lucide-react';
import type { SpreadsheetSession } from '../commands/sessions';
import { filenameFromPath } from '../workbook/tabState';
import { formatSessionAge } from './ageText';
import { Fineprint, Name } from './panelText';
import { isUntitledPath } from './tabPaths';
import { shortcutText } from '../platformKeys';
import { color } from '../styles/tokens';
import { centred, panelCaption } from '../styles/pieces';

export interface SessionsSidebarProps {
  sessions: SpreadsheetSession[];
  activePath: string | null;
  /** Whether workbooks are open in tabs (the empty list then says how they get here). */
  hasOpenTabs: boolean;
  onOpen(session: SpreadsheetSession): void;
  onArchive(id: string): void;
  onDelete(id: string): void;
  onNewBlank(): void;
  onOpenExisting(): void;
}


const Panel = styled.div`
  display: flex;
  flex-direction: column;
  height: 100%;
  box-sizing: border-box;
  background: ${color.sidebar};
  border-right: 1px solid ${color.divider};
`;
Panel.displayName = 'Panel';

const Header = styled.div`
  display: flex;
  align-items: center;
  gap: 6px;
  padding: 10px 12px;
  ${panelCaption}
`;
Header.displayName = 'Header';

const IconBtnGroup = styled.div`
  display: flex;
  gap: 4px;
  margin-left: auto;
`;
IconBtnGroup.displayName = 'IconBtnGroup';

const HeaderIconBtn = styled.button`
  ${centred}
  padding: 3px;
  border: 1px solid ${color.border};
  border-radius: 4px;
  background: transparent;
  color: ${color.textSecondary};
  cursor: pointer;
  &:hover {
    border-color: ${color.brand};
  }
`;
HeaderIconBtn.displayName = 'HeaderIconBtn';

const List = styled.div`
  flex: 1 1 auto;
  overflow-y: auto;
  &::-webkit-scrollbar {
    width: 6px;
  }
  &::-webkit-scrollbar-thumb {
    background: ${color.border};
  }
`;
List.displayName = 'List';

const Empty = styled.div`
  padding: 24px 12px;
  font-size: 12px;
  color: ${color.textDim};
  text-align: center;
`;
Empty.displayName = 'Empty';

const Actions = styled.div`
  position: absolute;
  top: 6px;
  right: 8px;
  display: none;
  gap: 2px;
`;
Actions.displayName = 'Actions';

const Item = styled.div<{ $active: boolean }>`
  position: relative;
  display: flex;
  flex-direction: column;
  padding: 8px 12px;
  cursor: pointer;
  background: ${(p) => (p.$active ? color.panel : 'transparent')};
  border-left: 2px solid ${(p) => (p.$active ? color.brand : 'transparent')};
  &:hover {
    background: ${color.rowHover};
  }
  &:hover ${Actions} {
    display: flex;
  }
`;
Item.displayName = 'Item';


const IconBtn = styled.button`
  display: flex;
  padding: 3px;
  border: none;
  border-radius: 3px;
  background: ${color.hoverFill};
  color: ${color.textSecondary};
  cursor: pointer;
  &:hover {
    color: ${color.textStrong};
  }
`;
IconBtn.displayName = 'IconBtn';

/** The session's title as shown: its name, else a stand-in for drafts and files. */
export function sessionTitle(session: SpreadsheetSession): string {
  if (session.name) return session.name;
  return isUntitledPath(session.workbook_path) ? 'Untitled draft' : 'Untitled session';
}

/** What the sidebar says while the store lists no session. */
export function emptySessionsText(hasOpenTabs: boolean): string {
  return hasOpenTabs
    ? 'No recent sessions yet. An open workbook is listed here once you save it or send a request.'
    : 'No recent sessions yet. Open an xlsx to start.';
}

/** The recent chat sessions: resume, archive, delete; new and open buttons. */
export function SessionsSidebar(props: SessionsSidebarProps) {
  const { sessions, activePath, hasOpenTabs, onOpen, onArchive, onDelete, onNewBlank, onOpenExisting } = props;
  return (
    <Panel>
      <Header>
        <Clock size={11} />
        <span>Recent sessions</span>
        <IconBtnGroup>
          <HeaderIconBtn title={`New blank workbook (${shortcutText('N')})`} onClick={onNewBlank}>
            <FilePlus size={12} />
          </HeaderIconBtn>
          <HeaderIconBtn title={`Open existing xlsx (${shortcutText('T')})`} onClick={onOpenExisting}>
            <FolderOpen size={12} />
          </HeaderIconBtn>
        </IconBtnGroup>
      </Header>
      <List>
        {sessions.length === 0 ? (
          <Empty data-testid="sessions-empty">{emptySessionsText(hasOpenTabs)}</Empty>
        ) : (
          sessions.map((session) => {
            const untitled = isUntitledPath(session.workbook_path);
            const title = sessionTitle(session);
            const where = untitled ? 'Unsaved' : filenameFromPath(session.workbook_path);
            return (
              <Item
                key={session.id}
                data-session-id={session.id}
                $active={activePath !== null && session.workbook_path === activePath}
                title={`${title}\n${session.workbook_path}`}
                onClick={() => onOpen(session)}
              >
                <Name $untitled={!session.name} $namedColour={color.textStrong}>{title}</Name>
                <Fineprint>{`${where} · ${formatSessionAge(session.updated_at)}`}</Fineprint>
                <Actions>
                  <IconBtn
                    title="Archive"
                    onClick={(event) => {
                      event.stopPropagation();
                      onArchive(session.id);
                    }}
                  >
                    <Archive size={12} />
                  </IconBtn>
                  <IconBtn
                    title="Delete"
                    onClick={(event) => {
                      event.stopPropagation();
                      onDelete(session.id);
                    }}
                  >
                    <Trash2 size={12} />
                  </IconBtn>
                </Actions>
              </Item>
            );
          })
        )}
      </List>
    </Panel>
  );
}
