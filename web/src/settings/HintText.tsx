import type { ReactNode } from 'react';
import { Info } from 'lucide-react';
import { Hint } from './settingsStyles';

/** A muted explanatory line with its information icon. */
export function HintText({ children }: { children: ReactNode }) {
  return (
    <Hint>
      <Info size={11} />
      <span>{children}</span>
    </Hint>
  );
}
