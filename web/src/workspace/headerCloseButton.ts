import styled from 'styled-components';

/** The small icon button at the right end of a card's or dialog's header line. */
export const HeaderCloseButton = styled.button`
  display: flex;
  margin-left: auto;
  padding: 3px;
  border: none;
  border-radius: 4px;
  background: transparent;
  color: #9b9b9b;
  cursor: pointer;
  &:hover:not(:disabled) {
    background: #2a2a2a;
  }
  &:disabled {
    opacity: 0.4;
    cursor: default;
  }
`;
