-- Settings (text keys, text values) and the product account.
CREATE TABLE IF NOT EXISTS settings (
    setting_key TEXT NOT NULL PRIMARY KEY DEFAULT '',
    setting_value TEXT NOT NULL DEFAULT ''
);

INSERT OR IGNORE INTO settings (setting_key, setting_value) VALUES
    ('api_choice', 'proxy'),
    ('interval', '10'),
    ('is_dev_mode', 'false'),
    ('auto_start', 'false'),
    ('api_key_claude', ''),
    ('api_key_open_ai', ''),
    ('api_key_grok', ''),
    ('api_key_gemini', ''),
    ('model_claude', 'claude-sonnet-4-5-20250929'),
    ('model_openai', 'gpt-5'),
    ('model_grok', 'grok-3'),
    ('model_gemini', 'gemini-2.5-flash');

CREATE TABLE IF NOT EXISTS user_auth (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id TEXT NOT NULL UNIQUE,
    email TEXT,
    auth_token TEXT NOT NULL,
    token_expires_at TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
