import { useState, type Dispatch, type FormEvent, type ReactNode, type SetStateAction } from 'react';
import {
  Alert,
  AlertIcon,
  Box,
  Button,
  Divider,
  Flex,
  FormControl,
  FormErrorMessage,
  Heading,
  IconButton,
  Input,
  InputGroup,
  InputRightElement,
  Link,
  Stack,
  Text,
  useToast,
} from '@chakra-ui/react';
import { FcGoogle } from 'react-icons/fc';
import { useAuth } from '../auth/authContext';
import { LOCAL_IDENTITY_EMULATOR, WEBSITE_HOST } from '../auth/buildConfig';
import { ViewIcon, ViewOffIcon } from './icons';
import {
  formAfterEmail,
  formAfterSignUpRefusal,
  isValidEmail,
  passwordProblem,
  resetFailureText,
  signInFailureNotice,
  signUpFailureNotice,
  type LoginForm,
  type LoginView,
} from './loginRules';
import { color } from '../styles/tokens';

const SUBTITLES: Record<LoginView, string> = {
  initial: 'Sign in to continue',
  signup: 'Create your account',
  signin: 'Sign in to your account',
  reset: 'Reset your password',
};

const inputStyle = {
  bg: color.inset,
  borderColor: color.divider,
  color: color.text,
  // Lighter than the dark theme's usual #555: placeholders are read too (5.2:1 on the input).
  _placeholder: { color: color.placeholder },
  _focusVisible: { borderColor: color.brand, boxShadow: `0 0 0 1px ${color.brand}` },
  _hover: { borderColor: color.border },
};

const primaryStyle = { bg: color.brand, color: 'white', _hover: { bg: color.brandHover }, width: '100%' };

// The brand blue is too dark for text on the card (2.6:1); links use a lighter blue (6.3:1).
const linkStyle = { color: color.link, cursor: 'pointer' };

// Every text on the card meets 4.5:1: muted text is textHelp rather than textFaint
// (3.7:1), and the alerts are dark with light text instead of the kit's pale ones.
const MUTED = color.textHelp;
const errorAlertStyle = { bg: color.dangerFill, color: color.dangerAlertText, borderRadius: 'md' };
const successAlertStyle = { bg: color.successAlertFill, color: color.successAlertText, borderRadius: 'md' };

function identityFailureLog(label: string, failure: unknown) {
  const { code, message } = (failure ?? {}) as { code?: string; message?: string };
  console.error(label, code, message);
}

function PasswordInput(props: {
  value: string;
  onChange(value: string): void;
  placeholder: string;
  shown: boolean;
  onToggle(): void;
  invalid: boolean;
}) {
  return (
    <FormControl isInvalid={props.invalid}>
      <InputGroup>
        <Input
          {...inputStyle}
          type={props.shown ? 'text' : 'password'}
          autoComplete="off"
          placeholder={props.placeholder}
          value={props.value}
          onChange={(e) => props.onChange(e.target.value)}
        />
        <InputRightElement>
          <IconButton
            size="sm"
            variant="ghost"
            color={color.textMuted}
            aria-label={props.shown ? 'Hide password' : 'Show password'}
            icon={props.shown ? <ViewOffIcon /> : <ViewIcon />}
            onClick={props.onToggle}
          />
        </InputRightElement>
      </InputGroup>
    </FormControl>
  );
}

function ExternalLink({ path, children }: { path: string; children: ReactNode }) {
  return (
    <Link href={`${WEBSITE_HOST}${path}`} isExternal {...linkStyle}>
      {children}
    </Link>
  );
}

/**
 * Google sign-in needs the product's registered OAuth client; the local
 * profile's identity emulator has none, so it is not offered there.
 */
const GOOGLE_OFFERED = !LOCAL_IDENTITY_EMULATOR;

/**
 * Sign-in with Google or e-mail, account creation and password reset. The
 * form's step and e-mail live with the gate (`form`), so that they outlast the
 * loading screen that stands in while the identity service answers.
 */
export function LoginPage({ form, setForm }: { form: LoginForm; setForm: Dispatch<SetStateAction<LoginForm>> }) {
  const { login, loginWithEmail, signUpWithEmail, resetPassword, emailStatus } = useAuth();
  const toast = useToast();
  const { view, email } = form;
  const setEmail = (next: string) => setForm((f) => ({ ...f, email: next }));
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [passwordShown, setPasswordShown] = useState(false);
  const [confirmationShown, setConfirmationShown] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState('');
  const [resetSent, setResetSent] = useState(false);

  const failureToast = (notice: { title: string; description: string }) =>
    toast({ ...notice, status: 'error', duration: 3000, isClosable: true, position: 'top' });

  const submit = (handler: () => void | Promise<void>) => (e: FormEvent) => {
    e.preventDefault();
    setError('');
    void handler();
  };

  const onContinue = async () => {
    if (!isValidEmail(email)) return setError('Please enter a valid email address');
    setPassword('');
    setConfirmation('');
    setSubmitting(true);
    const status = await emailStatus(email);
    setSubmitting(false);
    setForm((f) => formAfterEmail(f, status));
  };

  const onCreateAccount = async () => {
    const problem = passwordProblem('signup', password, confirmation);
    if (problem) return setError(problem);
    try {
      await signUpWithEmail(email, password);
    } catch (failure) {
      identityFailureLog('Email sign up error:', failure);
      const next = formAfterSignUpRefusal(form, failure);
      // An e-mail that has an account is sent to sign in, which says why itself.
      if (next !== form) setForm(next);
      else failureToast(signUpFailureNotice(failure));
    }
  };

  const onSignIn = async () => {
    const problem = passwordProblem('signin', password, '');
    if (problem) return setError(problem);
    try {
      await loginWithEmail(email, password);
    } catch (failure) {
      identityFailureLog('Email sign in error:', failure);
      failureToast(signInFailureNotice(failure));
    }
  };

  const onSendReset = async () => {
    if (!isValidEmail(email)) return setError('Please enter a valid email address');
    setSubmitting(true);
    try {
      await resetPassword(email);
      setResetSent(true);
      setError('');
    } catch (failure) {
      setError(resetFailureText(failure));
    } finally {
      setSubmitting(false);
    }
  };

  const show = (next: LoginView, clear: { email?: boolean; password?: boolean } = {}) => {
    setForm((f) => ({ ...f, view: next, note: '', offerSignUp: false }));
    setError('');
    if (clear.email) setEmail('');
    if (clear.password) {
      setPassword('');
      setConfirmation('');
    }
  };

  const emailInput = (placeholder: string, markInvalid: boolean) => (
    <FormControl isInvalid={markInvalid && error !== ''}>
      <Input
        {...inputStyle}
        type="email"
        placeholder={placeholder}
        value={email}
        onChange={(e) => setEmail(e.target.value)}
      />
      {view === 'initial' && <FormErrorMessage color={color.dangerField}>{error}</FormErrorMessage>}
    </FormControl>
  );
  const passwordInvalid = error.includes('password');
  const confirmationInvalid = error.includes('match');

  return (
    <Flex minH="100vh" align="center" justify="center" bg={color.base} color={color.text} data-testid="login-page">
      <Box bg={color.panel} w="100%" maxW="400px" p={8} borderRadius="xl" boxShadow="2xl" border={`1px solid ${color.divider}`}>
        <Stack spacing={5}>
          <Box textAlign="center">
            <Heading size="lg" color={color.text}>
              Welcome to Tabrelle
            </Heading>
            <Text mt={2} color={color.textMuted}>
              {SUBTITLES[view]}
            </Text>
          </Box>
          {error && (
            <Alert status="error" {...errorAlertStyle}>
              <AlertIcon color={color.dangerBright} />
              {error}
            </Alert>
          )}
          {form.note && (
            <Alert status="info" bg={color.inset} color={color.text} borderRadius="md" data-testid="login-note">
              <AlertIcon color={color.link} />
              {form.note}
            </Alert>
          )}
          {resetSent && (
            <Alert status="success" {...successAlertStyle}>
              <AlertIcon color={color.successIcon} />
              Password reset email sent! Check your inbox.
            </Alert>
          )}

          {view === 'initial' && (
            <Stack spacing={4}>
              {GOOGLE_OFFERED && (
              <>
              <Button
                variant="outline"
                leftIcon={<FcGoogle />}
                borderColor={color.divider}
                color={color.text}
                _hover={{ bg: color.hoverFill }}
                onClick={() => {
                  setError('');
                  void login().catch(() => undefined);
                }}
              >
                Continue with Google
              </Button>
              <Flex align="center" gap={3}>
                <Divider borderColor={color.divider} />
                <Text fontSize="xs" color={MUTED}>
                  OR
                </Text>
                <Divider borderColor={color.divider} />
              </Flex>
              </>
              )}
              <form onSubmit={submit(onContinue)} noValidate>
                <Stack spacing={3}>
                  {emailInput('Enter your email address', true)}
                  <Button type="submit" {...primaryStyle} isLoading={submitting} loadingText="Continue">
                    Continue
                  </Button>
                </Stack>
              </form>
            </Stack>
          )}

          {view === 'signup' && (
            <form onSubmit={submit(onCreateAccount)} noValidate>
              <Stack spacing={3}>
                <Box>
                  <Text fontSize="sm" color={color.textMuted}>
                    Email
                  </Text>
                  <Text>{email}</Text>
                </Box>
                <Text fontSize="sm" color={color.textMuted}>
                  Set your password to continue
                </Text>
                <PasswordInput
                  value={password}
                  onChange={setPassword}
                  placeholder="Password (min 6 characters)"
                  shown={passwordShown}
                  onToggle={() => setPasswordShown((s) => !s)}
                  invalid={passwordInvalid}
                />
                <PasswordInput
                  value={confirmation}
                  onChange={setConfirmation}
                  placeholder="Confirm password"
                  shown={confirmationShown}
                  onToggle={() => setConfirmationShown((s) => !s)}
                  invalid={confirmationInvalid}
                />
                <Button type="submit" {...primaryStyle}>
                  Create Account
                </Button>
                <Text fontSize="sm" color={color.textMuted} textAlign="center">
                  Existing user?{' '}
                  <Link {...linkStyle} onClick={() => show('signin', { password: true })}>
                    Sign in here
                  </Link>
                </Text>
              </Stack>
            </form>
          )}

          {view === 'signin' && (
            <form onSubmit={submit(onSignIn)} noValidate>
              <Stack spacing={3}>
                <Input
                  {...inputStyle}
                  type="email"
                  placeholder="Email"
                  value={email}
                  onChange={(e) => setEmail(e.target.value)}
                />
                <PasswordInput
                  value={password}
                  onChange={setPassword}
                  placeholder="Password"
                  shown={passwordShown}
                  onToggle={() => setPasswordShown((s) => !s)}
                  invalid={passwordInvalid}
                />
                <Button type="submit" {...primaryStyle}>
                  Sign In
                </Button>
                {form.offerSignUp && (
                  <Button
                    variant="outline"
                    borderColor={color.divider}
                    color={color.text}
                    _hover={{ bg: color.hoverFill }}
                    onClick={() => show('signup', { password: true })}
                  >
                    New here? Create an account
                  </Button>
                )}
                <Link {...linkStyle} fontSize="sm" textAlign="center" onClick={() => show('reset')}>
                  Forgot password?
                </Link>
                {!form.offerSignUp && (
                  <Text fontSize="sm" color={color.textMuted} textAlign="center">
                    New user?{' '}
                    <Link {...linkStyle} onClick={() => show('signup', { password: true })}>
                      Create account
                    </Link>
                  </Text>
                )}
                {GOOGLE_OFFERED && <Divider borderColor={color.divider} />}
                {GOOGLE_OFFERED && (
                  <Link
                    {...linkStyle}
                    fontSize="xs"
                    textAlign="center"
                    onClick={() => show('initial', { email: true, password: true })}
                  >
                    Or sign in with Google
                  </Link>
                )}
              </Stack>
            </form>
          )}

          {view === 'reset' && (
            <form onSubmit={submit(onSendReset)} noValidate>
              <Stack spacing={3}>
                <Text fontSize="sm" color={color.textMuted}>
                  Enter your email to receive a password reset link
                </Text>
                {emailInput('Email address', true)}
                <Button type="submit" {...primaryStyle} isLoading={submitting} loadingText="Sending...">
                  Send Reset Email
                </Button>
                <Link
                  {...linkStyle}
                  fontSize="sm"
                  textAlign="center"
                  onClick={() => {
                    show('signin');
                    setResetSent(false);
                  }}
                >
                  Back to sign in
                </Link>
              </Stack>
            </form>
          )}

          {view === 'initial' && <Divider borderColor={color.divider} />}
          {view === 'initial' && (
          <Box textAlign="center" fontSize="xs" color={MUTED}>
            <Text>
              By continuing, you agree to our <ExternalLink path="/terms">Terms</ExternalLink> and{' '}
              <ExternalLink path="/privacy">Privacy Policy</ExternalLink>
            </Text>
            <Text mt={1}>
              Need help? <ExternalLink path="/contact">Contact support</ExternalLink>
            </Text>
          </Box>
          )}
        </Stack>
      </Box>
    </Flex>
  );
}
