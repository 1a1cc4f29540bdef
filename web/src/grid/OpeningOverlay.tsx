import styled, { keyframes } from 'styled-components';
import type { GridOpening } from './types';

const slide = keyframes`
  from { transform: translateX(-100%); }
  to { transform: translateX(250%); }
`;

const Cover = styled.div`
  position: absolute;
  inset: 0;
  z-index: 10;
  display: flex;
  flex-direction: column;
  background: #fff;
  color: #333;
  font-size: 13px;
`;

const Middle = styled.div`
  flex: 1;
  display: flex;
  flex-direction: column;
  align-items: center;
  justify-content: center;
  gap: 10px;
`;

const Track = styled.div`
  width: 180px;
  height: 4px;
  border-radius: 2px;
  background: #e3e6ea;
  overflow: hidden;
`;

const Runner = styled.div`
  width: 40%;
  height: 100%;
  background: #4a7bd0;
  animation: ${slide} 1.1s ease-in-out infinite;
`;

const SheetBar = styled.ul`
  display: flex;
  gap: 2px;
  margin: 0;
  padding: 4px 8px;
  list-style: none;
  border-top: 1px solid #e3e6ea;
  background: #f5f6f7;
  overflow: hidden;
  white-space: nowrap;
`;

const SheetName = styled.li<{ $first: boolean }>`
  padding: 3px 10px;
  border-radius: 3px;
  color: ${(p) => (p.$first ? '#1f4f9e' : '#555')};
  background: ${(p) => (p.$first ? '#fff' : 'transparent')};
  font-weight: ${(p) => (p.$first ? 600 : 400)};
`;

/** What a grid shows while a file is read into it: progress, and the file's own sheets once they are known. */
export function OpeningOverlay({ opening, fileName }: { opening: GridOpening; fileName: string }) {
  const sheets = opening.sheets;
  return (
    <Cover role="status" aria-live="polite" data-grid-opening="">
      <Middle>
        <div>{sheets ? `Reading the cells of ${fileName}…` : `Opening ${fileName}…`}</div>
        <Track>
          <Runner />
        </Track>
        {sheets && <div>{sheets.length === 1 ? '1 sheet' : `${sheets.length} sheets`}</div>}
      </Middle>
      {sheets && (
        <SheetBar aria-label="Sheets">
          {sheets.map((name, i) => (
            <SheetName key={`${i}-${name}`} $first={i === 0}>
              {name}
            </SheetName>
          ))}
        </SheetBar>
      )}
    </Cover>
  );
}
