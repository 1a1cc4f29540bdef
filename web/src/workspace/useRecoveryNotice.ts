import { useToast } from '@chakra-ui/react';
import { useEffect, useState } from 'react';
import { recoveryNotice } from './recoveryNotice';

/**
 * Says once, after a start that followed the end of the page's web process,
 * what happened; true for such a start.
 */
export function useRecoveryNotice(): boolean {
  const toast = useToast();
  // Read at the first render, before the address is made ordinary again.
  const [notice] = useState(() => recoveryNotice(window.location.search));
  useEffect(() => {
    if (!notice) return;
    // A later reload is an ordinary start again.
    window.history.replaceState(null, '', window.location.pathname);
    toast({ ...notice, status: 'warning', duration: null, isClosable: true });
  }, [notice, toast]);
  return notice !== null;
}
