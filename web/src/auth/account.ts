import { createAccountAuth } from './accountAuth';
import { identityAuth } from './identity';

/** The page's account operations over its one identity SDK instance. */
export const accountAuth = createAccountAuth(identityAuth);
