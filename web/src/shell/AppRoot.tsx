import { AuthProvider } from '../auth/AuthProvider';
import { AppGate } from '../gate/AppGate';
import { ThemeSync } from './ThemeSync';

export function AppRoot() {
  return (
    <AuthProvider>
      <ThemeSync />
      <AppGate />
    </AuthProvider>
  );
}
