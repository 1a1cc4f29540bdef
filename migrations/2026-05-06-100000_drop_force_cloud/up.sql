-- Concerns tables this application does not keep; recorded so that version
-- bookkeeping matches database files written by earlier versions.
SELECT 1;
