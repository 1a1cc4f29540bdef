CREATE TABLE IF NOT EXISTS spreadsheet_sessions (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    workbook_path TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    last_opened_at TEXT NOT NULL DEFAULT (datetime('now')),
    archived INTEGER NOT NULL DEFAULT 0
);

CREATE INDEX IF NOT EXISTS idx_spreadsheet_sessions_workbook
    ON spreadsheet_sessions (workbook_path);
CREATE INDEX IF NOT EXISTS idx_spreadsheet_sessions_updated
    ON spreadsheet_sessions (updated_at DESC);

CREATE TABLE IF NOT EXISTS spreadsheet_session_messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id TEXT NOT NULL,
    role TEXT NOT NULL,
    payload TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    FOREIGN KEY (session_id) REFERENCES spreadsheet_sessions(id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS idx_spreadsheet_session_messages_session
    ON spreadsheet_session_messages (session_id, id);
