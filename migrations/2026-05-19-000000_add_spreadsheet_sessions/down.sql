DROP TABLE IF EXISTS spreadsheet_session_messages;
DROP TABLE IF EXISTS spreadsheet_sessions;
