ALTER TABLE spreadsheet_sessions DROP COLUMN total_cache_creation_tokens;
ALTER TABLE spreadsheet_sessions DROP COLUMN total_cache_read_tokens;
ALTER TABLE spreadsheet_sessions DROP COLUMN total_output_tokens;
ALTER TABLE spreadsheet_sessions DROP COLUMN total_input_tokens;
