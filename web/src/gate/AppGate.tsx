import { Center, Spinner, Text, VStack } from '@chakra-ui/react';

/**
 * Placeholder for the start-up gate (sign-in, onboarding, then the workspace),
 * which is built separately. It shows where the gate mounts.
 */
export function AppGate() {
  return (
    <Center h="100%" bg="#1e1e1e" data-testid="app-gate">
      <VStack spacing={3}>
        <Spinner color="#3363AD" />
        <Text color="#d4d4d4" fontSize="sm">
          Loading…
        </Text>
      </VStack>
    </Center>
  );
}
