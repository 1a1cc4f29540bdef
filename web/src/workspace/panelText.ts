import styled, { css } from 'styled-components';
import { color } from '../styles/tokens';

const ellipsis = css`
  white-space: nowrap;
  overflow: hidden;
  text-overflow: ellipsis;
`;

/** The title line of a tab or a session entry; an untitled one is dimmed and italic. */
export const Name = styled.span<{ $untitled: boolean; $namedColour?: string }>`
  ${ellipsis}
  font-size: 12px;
  font-weight: 500;
  font-style: ${(p) => (p.$untitled ? 'italic' : 'normal')};
  color: ${(p) => (p.$untitled ? color.textDim : (p.$namedColour ?? 'inherit'))};
`;
Name.displayName = 'Name';

/** The small second line under a name. */
export const Fineprint = styled.span`
  ${ellipsis}
  font-size: 10px;
  color: ${color.textFaint};
`;
Fineprint.displayName = 'Fineprint';
