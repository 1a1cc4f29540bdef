import { initializeApp } from 'firebase/app';
import {
  browserLocalPersistence,
  browserSessionPersistence,
  connectAuthEmulator,
  indexedDBLocalPersistence,
  initializeAuth,
  type Auth,
} from 'firebase/auth';
import { IDENTITY_CONFIG, LOCAL_IDENTITY_EMULATOR } from './buildConfig';
import { IS_TEST_BUILD, testSeams } from './testSeams';

let auth: Auth | null = null;

/**
 * The identity SDK's auth instance, made once. The signed-in identity persists
 * in the page origin's storage (IndexedDB first), so it survives restarts.
 */
export function identityAuth(): Auth {
  if (auth) return auth;
  const app = initializeApp(IDENTITY_CONFIG);
  auth = initializeAuth(app, {
    persistence: [indexedDBLocalPersistence, browserLocalPersistence, browserSessionPersistence],
  });
  const emulator = IS_TEST_BUILD ? testSeams().identityEmulator : LOCAL_IDENTITY_EMULATOR;
  if (emulator) connectAuthEmulator(auth, emulator, { disableWarnings: true });
  return auth;
}
