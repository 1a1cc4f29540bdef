/** Declaration groups that several of the application's screens share. */
import { css } from 'styled-components';
import { alpha, color } from './tokens';

/** One line, cut with an ellipsis. */
export const ellipsis = css`
  overflow: hidden;
  text-overflow: ellipsis;
  white-space: nowrap;
`;

/** Content centred both ways in a flex box. */
export const centred = css`
  display: flex;
  align-items: center;
  justify-content: center;
`;

/** The brand-blue fill of a primary button, with its hover. */
export const primaryFill = css`
  background: ${color.brand};
  color: ${color.onFill};
  &:hover:not(:disabled) {
    background: ${color.brandHover};
  }
`;

/** A text field's focus ring and disabled look. */
export const fieldStates = css`
  outline: none;
  &:focus {
    border-color: ${color.brand};
  }
  &:disabled {
    opacity: 0.5;
  }
`;

/** Inline code in help texts. */
export const inlineCode = css`
  background: ${color.inset};
  color: ${color.textCode};
  border-radius: 3px;
`;

/** The dimmed layer behind a dialog, centring it. */
export const backdrop = css`
  position: fixed;
  inset: 0;
  ${centred}
  background: ${alpha(color.shadow, 0.55)};
`;

/** A dialog's or notice's box: page background, hairline border, round corners. */
export const dialogSurface = css`
  background: ${color.base};
  color: ${color.text};
  border: 1px solid ${color.border};
  border-radius: 10px;
`;

/** The small caps caption at the top of a side panel. */
export const panelCaption = css`
  font-size: 11px;
  text-transform: uppercase;
  letter-spacing: 0.5px;
  color: ${color.textSecondary};
`;

/** A quiet button's hover fill and disabled look. */
export const quietButtonStates = css`
  &:hover:not(:disabled) {
    background: ${color.hoverFill};
  }
  &:disabled {
    opacity: 0.4;
    cursor: default;
  }
`;
