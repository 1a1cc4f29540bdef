import { memo, useCallback } from 'react';
import styled from 'styled-components';
import { WorkbookGrid } from '../grid/WorkbookGrid';
import type { WorkbookGridHandle } from '../grid/types';
import { isUntitledPath } from './tabPaths';

const Layer = styled.div<{ $visible: boolean }>`
  position: absolute;
  inset: 0;
  visibility: ${(p) => (p.$visible ? 'visible' : 'hidden')};
`;
Layer.displayName = 'GridLayer';

export interface GridLayerProps {
  tabId: string;
  path: string;
  visible: boolean;
  onHandle(tabId: string, handle: WorkbookGridHandle | null): void;
}

/** One tab's grid; it stays mounted while hidden, so switching tabs never reloads a workbook. */
export const GridLayer = memo(function GridLayer({ tabId, path, visible, onHandle }: GridLayerProps) {
  const ref = useCallback((handle: WorkbookGridHandle | null) => onHandle(tabId, handle), [tabId, onHandle]);
  return (
    <Layer $visible={visible} data-grid-tab={tabId} aria-hidden={!visible}>
      <WorkbookGrid ref={ref} workbookPath={path} awaitsFile={!isUntitledPath(path)} />
    </Layer>
  );
});
