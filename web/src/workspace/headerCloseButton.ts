import styled from 'styled-components';
import { color } from '../styles/tokens';
import { quietButtonStates } from '../styles/pieces';

/** The small icon button at the right end of a card's or dialog's header line. */
export const HeaderCloseButton = styled.button`
  display: flex;
  margin-left: auto;
  padding: 3px;
  border: none;
  border-radius: 4px;
  background: transparent;
  color: ${color.textMuted};
  cursor: pointer;
  ${quietButtonStates}
`;
