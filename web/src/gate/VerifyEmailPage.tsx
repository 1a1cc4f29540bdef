import { useEffect, useMemo, useRef, useSyncExternalStore } from 'react';
import {
  Alert,
  AlertIcon,
  Box,
  Button,
  Flex,
  Heading,
  Image,
  Link,
  Spinner,
  Stack,
  Text,
  useToast,
} from '@chakra-ui/react';
import { accountAuth } from '../auth/account';
import { useAuth } from '../auth/authContext';
import { CheckCircleIcon, EmailIcon } from './icons';
import { LAST_AUTO_CHECK, VerifyController } from './verifyController';
import { color } from '../styles/tokens';

// Dark like every other page, in the sign-in card's colours; every text meets 4.5:1.
const outlineStyle = { borderColor: color.controlBorder, color: color.text, _hover: { bg: color.hoverFill } };

/** Shown to an e-mail account until its address is verified. */
export function VerifyEmailPage() {
  const { firebaseUser } = useAuth();
  const toast = useToast();
  const toastRef = useRef(toast);
  toastRef.current = toast;
  const email = firebaseUser?.email ?? '';
  const emailRef = useRef(email);
  emailRef.current = email;

  const controller = useMemo(
    () =>
      new VerifyController({
        reloadUser: () => accountAuth.reloadUser(),
        sendVerificationEmail: () => accountAuth.sendVerificationEmail(),
        notify: (notice) => toastRef.current(notice),
        reloadPage: () => window.location.reload(),
        email: () => emailRef.current,
      }),
    [],
  );
  useEffect(() => {
    controller.activate();
    return () => controller.dispose();
  }, [controller]);
  const state = useSyncExternalStore(controller.subscribe, controller.getState);

  const signOut = async () => {
    try {
      await accountAuth.signOut();
      window.location.reload();
    } catch (err) {
      console.error('Failed to sign out:', err);
    }
  };

  const mutedText = color.textHelp;
  const autoChecking = state.autoCheckCount >= 1 && state.autoCheckCount <= LAST_AUTO_CHECK;

  return (
    <Flex minH="100vh" align="center" justify="center" bg={color.base} color={color.text} data-testid="verify-email-page">
      <Box
        bg={color.panel}
        maxW="500px"
        w="100%"
        p={8}
        borderRadius="xl"
        boxShadow="2xl"
        border={`1px solid ${color.divider}`}
      >
        <Stack spacing={5} align="center" textAlign="center">
          <Image src="/logo.svg" alt="Tabrelle" boxSize="50px" />
          <Heading size="lg" color={color.textTitle}>
            Verify Your Email
          </Heading>
          <Text>
            We've sent a verification link to <b>{email}</b>
          </Text>
          <Alert status="info" borderRadius="md" textAlign="left" bg={color.infoFill} color={color.text}>
            <AlertIcon color={color.info} />
            Please check your email and click the verification link to continue. The link will expire in 1 hour.
          </Alert>
          {autoChecking ? (
            <Flex align="center" gap={2} fontSize="sm" color={mutedText}>
              <Spinner size="sm" />
              Checking verification status...
            </Flex>
          ) : (
            <Text fontSize="sm" color={mutedText}>
              Click "I've Verified" after clicking the link in your email
            </Text>
          )}
          <Button
            bg={color.brand}
            color={color.onFill}
            _hover={{ bg: color.brandHover }}
            size="lg"
            w="100%"
            leftIcon={<CheckCircleIcon />}
            isLoading={state.checking}
            loadingText="Checking..."
            onClick={() => void controller.checkVerification(false)}
          >
            I've Verified My Email
          </Button>
          {state.recentlySent ? (
            <Button variant="outline" w="100%" leftIcon={<CheckCircleIcon />} isDisabled {...outlineStyle}>
              Email Sent ✓
            </Button>
          ) : (
            <Button
              variant="outline"
              w="100%"
              {...outlineStyle}
              leftIcon={<EmailIcon />}
              isLoading={state.sending}
              loadingText="Sending..."
              onClick={() => void controller.resendVerification()}
            >
              Resend Verification Email
            </Button>
          )}
          {state.autoCheckCount === 0 && (
            <Button
              size="sm"
              variant="ghost"
              color={color.link}
              _hover={{ bg: color.hoverFill }}
              onClick={() => controller.startAutoCheck()}
            >
              Start auto-check
            </Button>
          )}
          <Box fontSize="sm" color={mutedText}>
            <Text>Didn't receive the email? Check your spam folder.</Text>
            <Text>
              Wrong email?{' '}
              <Link color={color.link} onClick={() => void signOut()}>
                Sign out
              </Link>{' '}
              and create a new account.
            </Text>
          </Box>
        </Stack>
      </Box>
    </Flex>
  );
}
