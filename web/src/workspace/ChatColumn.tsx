import styled from 'styled-components';
import { useWorkspace } from './WorkspaceContext';

const Placeholder = styled.div`
  display: flex;
  align-items: center;
  justify-content: center;
  height: 100%;
  padding: 16px;
  box-sizing: border-box;
  border-left: 1px solid #2a2a2a;
  background: #1a1a1a;
  color: #6f6f6f;
  font-size: 12px;
  text-align: center;
`;

/**
 * The chat column's content: the chat panel with the agent's flows goes here.
 * It stays mounted while the column is closed (0 wide), so anything that must
 * keep running (the agent event listener, the tool-call queues) can live in it
 * and reach the workspace through `useWorkspace()`.
 */
export function ChatColumn() {
  const { activeTab } = useWorkspace();
  return <Placeholder data-testid="chat-column">{activeTab ? 'Chat' : ''}</Placeholder>;
}
