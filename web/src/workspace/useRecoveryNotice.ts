import { useToast } from '@chakra-ui/react';
import { useEffect } from 'react';
import { recoveryNotice } from './recoveryNotice';

/** Says once, after a start that followed the end of the page's web process, what happened. */
export function useRecoveryNotice(): void {
  const toast = useToast();
  useEffect(() => {
    const notice = recoveryNotice(window.location.search);
    if (!notice) return;
    // A later reload is an ordinary start again.
    window.history.replaceState(null, '', window.location.pathname);
    toast({ ...notice, status: 'warning', duration: null, isClosable: true });
  }, [toast]);
}
