# Build-time embedding of the page's files (asset table generator).
function(tabrelle_embed_page target)
endfunction()
