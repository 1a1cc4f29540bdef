ALTER TABLE spreadsheet_sessions ADD COLUMN total_input_tokens INTEGER NOT NULL DEFAULT 0;
ALTER TABLE spreadsheet_sessions ADD COLUMN total_output_tokens INTEGER NOT NULL DEFAULT 0;
ALTER TABLE spreadsheet_sessions ADD COLUMN total_cache_read_tokens INTEGER NOT NULL DEFAULT 0;
ALTER TABLE spreadsheet_sessions ADD COLUMN total_cache_creation_tokens INTEGER NOT NULL DEFAULT 0;
