#!/usr/bin/env bash
# Fails when a file of app/ includes one of a higher floor. The floors, from
# the ground up; each may include its own and those below it.
set -euo pipefail
cd "$(dirname "$0")/.."
floors=(drivers model engine run shell)

level() {
  local i
  for i in "${!floors[@]}"; do
    [ "${floors[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}

status=0
while IFS= read -r file; do
  own=$(level "$(cut -d/ -f2 <<<"$file")")
  if [ "$own" -lt 0 ]; then
    echo "$file: app/$(cut -d/ -f2 <<<"$file") is no floor (${floors[*]})"
    status=1
    continue
  fi
  while IFS= read -r included; do
    [ -n "$included" ] || continue
    other=$(level "$included")
    if [ "$other" -lt 0 ] || [ "$other" -gt "$own" ]; then
      echo "$file includes app/$included/: a higher floor (${floors[*]}, from the ground up)"
      status=1
    fi
  done < <(grep -oE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"app/[^/"]+/' "$file" | sed -E 's#.*"app/([^/]+)/#\1#' | sort -u)
done < <(find app -mindepth 2 -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
[ "$status" -eq 0 ] && echo "app/ stands in floors: ${floors[*]}"
exit "$status"
