/** How Anthropic's credentials begin, for input placeholders. */
export const ANTHROPIC_API_KEY_PREFIX = 'sk-ant-api03-';
export const ANTHROPIC_OAUTH_TOKEN_PREFIX = 'sk-ant-oat01-';
export const ANTHROPIC_CONSOLE_ADDRESS = 'console.anthropic.com';
