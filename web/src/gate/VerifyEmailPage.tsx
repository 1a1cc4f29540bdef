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
  useColorModeValue,
  useToast,
} from '@chakra-ui/react';
import { accountAuth } from '../auth/account';
import { useAuth } from '../auth/authContext';
import { CheckCircleIcon, EmailIcon } from './icons';
import { LAST_AUTO_CHECK, VerifyController } from './verifyController';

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

  const pageBg = useColorModeValue('gray.50', 'gray.900');
  const cardBg = useColorModeValue('white', 'gray.800');
  // The kit's gray.500 and blue.500 are about 4:1 on white; one shade darker meets 4.5:1.
  const mutedText = useColorModeValue('gray.600', 'gray.400');
  const linkText = useColorModeValue('blue.600', 'blue.300');
  const primaryBg = useColorModeValue('blue.600', 'blue.200');
  const primaryHover = useColorModeValue('blue.700', 'blue.300');
  const autoChecking = state.autoCheckCount >= 1 && state.autoCheckCount <= LAST_AUTO_CHECK;

  return (
    <Flex minH="100vh" align="center" justify="center" bg={pageBg} data-testid="verify-email-page">
      <Box bg={cardBg} maxW="500px" w="100%" p={8} borderRadius="lg" boxShadow="lg">
        <Stack spacing={5} align="center" textAlign="center">
          <Image src="/logo.svg" alt="Tabrelle" boxSize="50px" />
          <Heading size="lg">Verify Your Email</Heading>
          <Text>
            We've sent a verification link to <b>{email}</b>
          </Text>
          <Alert status="info" borderRadius="md" textAlign="left">
            <AlertIcon />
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
            colorScheme="blue"
            bg={primaryBg}
            _hover={{ bg: primaryHover }}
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
            <Button variant="outline" w="100%" leftIcon={<CheckCircleIcon />} isDisabled>
              Email Sent ✓
            </Button>
          ) : (
            <Button
              variant="outline"
              w="100%"
              leftIcon={<EmailIcon />}
              isLoading={state.sending}
              loadingText="Sending..."
              onClick={() => void controller.resendVerification()}
            >
              Resend Verification Email
            </Button>
          )}
          {state.autoCheckCount === 0 && (
            <Button size="sm" variant="ghost" onClick={() => controller.startAutoCheck()}>
              Start auto-check
            </Button>
          )}
          <Box fontSize="sm" color={mutedText}>
            <Text>Didn't receive the email? Check your spam folder.</Text>
            <Text>
              Wrong email?{' '}
              <Link color={linkText} onClick={() => void signOut()}>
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
