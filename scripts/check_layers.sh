#!/usr/bin/env bash
# Fails when a file under src/ includes a header of a folder above its own in
# the layer order (README, Layout). Folders on one level may include each other.
set -euo pipefail
src=${1:-$(cd "$(dirname "$0")/../src" && pwd)}

# util → platform → context, updater → configuration → main → repository, auth, desktop → engine → app
declare -A level=(
  [util]=0 [platform]=1 [context]=2 [updater]=2 [configuration]=3 [main]=4
  [repository]=5 [auth]=5 [desktop]=5 [engine]=6 [app]=7
)

status=0
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  rest=${rest#*:}
  own=${file#"$src"/}
  own=${own%%/*}
  included=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+"([^/"]+)\/.*/\1/' <<<"$rest")
  if [[ -z ${level[$own]+x} ]]; then
    echo "$file: folder $own has no place in the layer order" >&2
    status=1
  elif [[ -n ${level[$included]+x} ]] && ((level[$included] > level[$own])); then
    echo "$file: $own includes $included, a layer above it:${rest}" >&2
    status=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^/"]+/' "$src" || true)
exit $status
