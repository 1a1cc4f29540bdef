import { useRef } from 'react';
import styled from 'styled-components';
import { clampChatWidth } from './layoutPrefs';
import { alpha, color } from '../styles/tokens';

const Handle = styled.div`
  position: absolute;
  top: 0;
  bottom: 0;
  left: -3px;
  width: 6px;
  z-index: 5;
  cursor: col-resize;
  background: transparent;
  &:hover {
    background: ${alpha(color.brand, 0.35)};
  }
  &[data-pressed='true'] {
    background: ${alpha(color.brand, 0.6)};
  }
`;
Handle.displayName = 'ChatResizer';

/** The drag handle over the chat column's left edge; dragging left widens the panel. */
export function ChatResizer({ width, onResize }: { width: number; onResize(width: number): void }) {
  const handleRef = useRef<HTMLDivElement>(null);

  const onMouseDown = (event: React.MouseEvent) => {
    event.preventDefault();
    const startX = event.clientX;
    const startWidth = width;
    const body = document.body.style;
    const previousCursor = body.cursor;
    const previousSelect = body.userSelect;
    body.cursor = 'col-resize';
    body.userSelect = 'none';
    handleRef.current?.setAttribute('data-pressed', 'true');

    const onMove = (e: MouseEvent) => onResize(clampChatWidth(startWidth - (e.clientX - startX)));
    const onUp = () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
      body.cursor = previousCursor;
      body.userSelect = previousSelect;
      handleRef.current?.removeAttribute('data-pressed');
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
  };

  return <Handle ref={handleRef} title="Drag to resize" onMouseDown={onMouseDown} />;
}
