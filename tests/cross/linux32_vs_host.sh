#!/usr/bin/env bash
# Runs the host tool and a tool built for another target of the same system
# (through its emulator) on every icon of the given folders, and checks that
# the listings and every output file agree byte for byte: both builds use the
# same zlib and the same arithmetic, so nothing may differ.
#   compare_outputs.sh HOST_TOOL EMULATOR TARGET_TOOL DIR...
set -euo pipefail
host_tool=$(realpath "$1")
emulator=$2
target_tool=$(realpath "$3")
shift 3
command -v "${emulator%% *}" >/dev/null || { echo "SKIP: $emulator not found"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
icons=()
for d in "$@"; do
  [[ -d $d ]] || continue
  while IFS= read -r -d '' f; do icons+=("$f"); done < <(find "$d" -type f \( -name '*.ico' -o -name '*.cur' \) -print0 | sort -z)
done
((${#icons[@]})) || { echo "FAIL: no icons found"; exit 1; }

mkdir "$work/host" "$work/target"
# The malformed icons make both exit with status 1; the statuses must agree.
host_status=0 target_status=0
(cd "$work/host" && LC_ALL=C "$host_tool" "${icons[@]}" > "$work/host.txt" 2>/dev/null </dev/null) ||
  host_status=$?
# shellcheck disable=SC2086 # the emulator may carry its own arguments
(cd "$work/target" && LC_ALL=C $emulator "$target_tool" "${icons[@]}" > "$work/target.txt" 2>/dev/null \
  </dev/null) || target_status=$?

status=0
if ((host_status != target_status)); then
  echo "FAIL: exit status $host_status on the host, $target_status on the target"; status=1
fi
if ! cmp -s "$work/host.txt" "$work/target.txt"; then
  echo "FAIL: listings differ"; diff "$work/host.txt" "$work/target.txt" | head -20; status=1
fi
if ! diff -r "$work/host" "$work/target" > "$work/diff.txt"; then
  echo "FAIL: output files differ"; head -20 "$work/diff.txt"; status=1
fi
echo "${#icons[@]} icons, $(ls "$work/host" | wc -l) output files: $( ((status)) && echo differ || echo identical)"
exit $status
