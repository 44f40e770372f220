#!/usr/bin/env bash
# Runs the host tool and a tool built for another target of the same system
# (through its emulator) on every icon of the given folders, and checks that
# the listings and every output file agree: both builds use the same
# arithmetic, so the listings, the file names, the pass-through files and the
# pixels may not differ. The decoded bitmaps' PNG bytes are compared too when
# both builds compress with the same library (`--version` names it); when
# they do not (the host with libdeflate, the 32-bit build with zlib), those
# PNGs are compared by their decoded pixels (Pillow).
#   linux32_vs_host.sh HOST_TOOL EMULATOR TARGET_TOOL DIR...
set -euo pipefail
host_tool=$(realpath "$1")
emulator=$2
target_tool=$(realpath "$3")
shift 3
command -v "${emulator%% *}" >/dev/null || { echo "SKIP: $emulator not found"; exit 77; }

# shellcheck disable=SC2086 # the emulator may carry its own arguments
host_png=$("$host_tool" --version | sed -n 's/^PNG compression: //p')
target_png=$($emulator "$target_tool" --version | sed -n 's/^PNG compression: //p')
python=/usr/bin/python3
if [[ $host_png != "$target_png" ]] && ! "$python" -c 'import PIL' 2>/dev/null; then
  echo "SKIP: the builds compress with $host_png and $target_png, and no Pillow to compare pixels"
  exit 77
fi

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
if [[ $host_png == "$target_png" ]]; then
  how="byte for byte ($host_png on both)"
  if ! diff -r "$work/host" "$work/target" > "$work/diff.txt"; then
    echo "FAIL: output files differ"; head -20 "$work/diff.txt"; status=1
  fi
else
  how="pixel for pixel where compressed ($host_png against $target_png), bytes elsewhere"
  if ! diff <(cd "$work/host" && ls) <(cd "$work/target" && ls) >/dev/null; then
    echo "FAIL: file names differ"; diff <(cd "$work/host" && ls) <(cd "$work/target" && ls) | head
    status=1
  fi
  "$python" - "$work/host" "$work/target" <<'PY' || status=1
import os, re, sys
from PIL import Image
a, b = sys.argv[1], sys.argv[2]
bad = 0
names = sorted(set(os.listdir(a)) & set(os.listdir(b)))
for n in names:
    pa, pb = os.path.join(a, n), os.path.join(b, n)
    # Bitmaps the tool compressed itself: NAME.WxH_Dbpp_P.png.
    if re.search(r"_\d+bpp_\d+(-\d+)?\.png$", n):
        ia, ib = Image.open(pa), Image.open(pb)
        if ia.mode != "RGBA" or ib.mode != "RGBA" or ia.size != ib.size or ia.tobytes() != ib.tobytes():
            print("FAIL: pixels differ:", n); bad += 1
    elif open(pa, "rb").read() != open(pb, "rb").read():
        print("FAIL: bytes differ:", n); bad += 1
sys.exit(1 if bad or not names else 0)
PY
fi
echo "${#icons[@]} icons, $(ls "$work/host" | wc -l) output files compared $how:" \
  "$( ((status)) && echo differ || echo identical)"
exit $status
