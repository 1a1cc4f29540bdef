/**
 * Account settings fixed when the page is built (web/.env holds placeholders;
 * see the README for setting real ones).
 */
const env = import.meta.env;

export const IDENTITY_CONFIG = {
  apiKey: env.VITE_IDENTITY_API_KEY as string,
  authDomain: env.VITE_IDENTITY_AUTH_DOMAIN as string,
  projectId: env.VITE_IDENTITY_PROJECT_ID as string,
  storageBucket: env.VITE_IDENTITY_STORAGE_BUCKET as string,
  messagingSenderId: env.VITE_IDENTITY_MESSAGING_SENDER_ID as string,
  appId: env.VITE_IDENTITY_APP_ID as string,
  measurementId: env.VITE_IDENTITY_MEASUREMENT_ID as string,
};

export const GOOGLE_OAUTH_CLIENT_ID = env.VITE_GOOGLE_OAUTH_CLIENT_ID as string;

/** The product backend that exchanges identity tokens (scheme and host, no path). */
export const BACKEND_HOST = env.VITE_BACKEND_HOST as string;

/**
 * The local identity emulator's origin, only in the local profile's build
 * (`vite build --mode localprofile`, see web/.env.localprofile). A release
 * build has the constant undefined here and never reaches an emulator.
 */
export const LOCAL_IDENTITY_EMULATOR: string | undefined =
  env.MODE === 'localprofile' ? (env.VITE_IDENTITY_EMULATOR as string) : undefined;

/** The maker's website, for the terms, privacy and contact links. */
export const WEBSITE_HOST = env.VITE_WEBSITE_HOST as string;
