import { Route, Routes } from 'react-router-dom';
import { AgentWorkspace } from '../workspace/AgentWorkspace';

/**
 * The page's screens by route. Until sign-in and onboarding exist, every
 * route shows the workspace.
 */
export function AppGate() {
  return (
    <Routes>
      <Route path="*" element={<AgentWorkspace />} />
    </Routes>
  );
}
