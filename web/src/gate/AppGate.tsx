import { useCallback, useState } from 'react';
import { Navigate, Route, Routes, useLocation } from 'react-router-dom';
import { useAuth } from '../auth/authContext';
import { IS_TEST_BUILD, testSeams } from '../auth/testSeams';
import { AgentWorkspace } from '../workspace/AgentWorkspace';
import { gateScreen, ONBOARDING_KEY, onboardingStored } from './gateRules';
import { INITIAL_LOGIN_FORM, type LoginForm } from './loginRules';
import { LoadingScreen } from './LoadingScreen';
import { LoginPage } from './LoginPage';
import { OnboardingPage } from './OnboardingPage';
import { VerifyEmailPage } from './VerifyEmailPage';

// The start address keeps its query: the native side tells a start through it
// that the page was loaded again after its web process ended.
function ToWorkspace() {
  const { search } = useLocation();
  return <Navigate to={{ pathname: '/', search }} replace />;
}

function AppRoutes() {
  return (
    <Routes>
      <Route path="/" element={<AgentWorkspace />} />
      <Route path="*" element={<ToWorkspace />} />
    </Routes>
  );
}

/** Decides what the window shows until the account and onboarding are settled. */
export function AppGate() {
  // Test builds open the workspace directly unless a test asks for the gate.
  if (IS_TEST_BUILD && !testSeams().gate) return <AppRoutes />;
  return <AccountGate />;
}

function AccountGate() {
  const { user, firebaseUser, isLoading, googleSignInPending, cancelGoogleSignIn } = useAuth();
  const [onboardingDone, setOnboardingDone] = useState(() => onboardingStored(globalThis.localStorage));
  const [loginForm, setLoginForm] = useState<LoginForm>(INITIAL_LOGIN_FORM);
  const completeOnboarding = useCallback(() => {
    setOnboardingDone(true);
    globalThis.localStorage?.setItem(ONBOARDING_KEY, 'true');
  }, []);

  switch (gateScreen({ isLoading, user, firebaseUser, onboardingDone })) {
    case 'loading':
      return <LoadingScreen onCancelGoogle={googleSignInPending ? cancelGoogleSignIn : undefined} />;
    case 'login':
      return <LoginPage form={loginForm} setForm={setLoginForm} />;
    case 'verify-email':
      return <VerifyEmailPage />;
    case 'workspace':
      return <AppRoutes />;
    case 'onboarding':
      return <OnboardingPage onComplete={completeOnboarding} />;
  }
}
