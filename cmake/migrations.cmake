# Build-time embedding of the SQL migrations in migrations/.
function(tabrelle_embed_migrations target)
endfunction()
