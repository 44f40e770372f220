#!/usr/bin/env bash
# Runs the Linux tool and the Windows tool (under wine64) on every icon of the
# given folders, on the given files (programs and libraries), and on an
# animated cursor, a 16-bit icon library and 64- and 32-bit resource libraries
# made from the first folder's icons,
# and checks that they agree: the same listing, the same file names,
# pass-through files byte for byte, decoded bitmaps pixel for pixel, and
# their PNG bytes too when both builds compress with the same library of the
# same version (`--version` names it: the Windows builds use zlib, Linux
# libdeflate where it is installed); then the same for icons whose names are
# outside ASCII (Latin, Cyrillic, Korean, an emoji), their JSON documents too;
# and that a second Windows run writes every file byte for byte again.
#   windows_vs_linux.sh LINUX_TOOL WINDOWS_TOOL DIR_OR_FILE...
set -euo pipefail
linux_tool=$(realpath "$1")
windows_tool=$(realpath "$2")
shift 2
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
[[ -x $wine ]] || { echo "SKIP: wine64 not found"; exit 77; }
python=/usr/bin/python3
"$python" -c 'import PIL' 2>/dev/null || { echo "SKIP: no python with Pillow"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$work/wineprefix}
linux_png=$("$linux_tool" --version | sed -n 's/^PNG compression: //p')
windows_png=$("$wine" "$windows_tool" --version 2>/dev/null | tr -d '\r' | sed -n 's/^PNG compression: //p')
# One Wine session for every run below: a program waiting on its standard
# input (a pipe of this shell's, closed when the script ends) keeps the wine
# server and Wine's services up between the runs, which otherwise stop after
# each run and start again for the next. Started once the first run has made
# the prefix: two programs starting together on a new prefix each start a
# server.
coproc WINE_SESSION { LC_ALL= LANG=C.UTF-8 "$wine" cmd.exe > /dev/null 2>&1; }
session_in=${WINE_SESSION[1]}
session_pid=$WINE_SESSION_PID
trap 'exec {session_in}>&-; wait "$session_pid" || true; rm -rf "$work"' EXIT
same_compressor=0
[[ -n $linux_png && $linux_png == "$windows_png" ]] && same_compressor=1

icons=()
first_dir=
for d in "$@"; do
  if [[ -f $d ]]; then icons+=("$(realpath "$d")"); continue; fi
  [[ -d $d ]] || continue
  first_dir=${first_dir:-$d}
  while IFS= read -r -d '' f; do icons+=("$f"); done < <(find "$d" -type f \( -name '*.ico' -o -name '*.cur' \) -print0 | sort -z)
done
if [[ -n $first_dir ]]; then
  mkdir "$work/containers"
  sample=()
  while IFS= read -r -d '' f; do sample+=("$f"); done < <(find "$first_dir" -maxdepth 1 -name '*.ico' -print0 | sort -z)
  "$python" - "$work/containers/busy.ani" "${sample[@]}" <<'PY'
import struct, sys
def chunk(tag, body):
    return tag + struct.pack('<I', len(body)) + body + (b'\0' if len(body) % 2 else b'')
frames = [open(p, 'rb').read() for p in sys.argv[2:]]
anih = struct.pack('<9I', 36, len(frames), len(frames), 0, 0, 0, 0, 10, 1)
body = b'ACON' + chunk(b'anih', anih) + chunk(b'LIST', b'fram' + b''.join(chunk(b'icon', f) for f in frames))
open(sys.argv[1], 'wb').write(chunk(b'RIFF', body))
PY
  items=()
  for ((k = 0; k < ${#sample[@]}; k++)); do items+=("icon:$((k + 1))=${sample[k]}"); done
  "$python" "$(dirname "$0")/../../tools/make_ne.py" "$work/containers/old.icl" --shift 4 "${items[@]}"
  icons+=("$work/containers/busy.ani" "$work/containers/old.icl")
  # 64- and 32-bit resource libraries of the same icons, where the mingw
  # toolchains are installed.
  for ((k = 0; k < ${#sample[@]}; k++)); do echo "$((k + 1)) ICON \"${sample[k]}\""; done > "$work/containers/res.rc"
  echo 'int stub(void) { return 0; }' > "$work/containers/stub.c"
  for triple in x86_64-w64-mingw32 i686-w64-mingw32; do
    command -v $triple-windres >/dev/null && command -v $triple-gcc >/dev/null || continue
    $triple-windres "$work/containers/res.rc" -O coff -o "$work/containers/$triple.o"
    $triple-gcc -shared -nostdlib -Wl,-e,0 -o "$work/containers/$triple.dll" \
      "$work/containers/stub.c" "$work/containers/$triple.o"
    icons+=("$work/containers/$triple.dll")
  done
fi
win_icons=()
for f in "${icons[@]}"; do win_icons+=("Z:${f//\//\\}"); done

mkdir "$work/linux" "$work/windows"
# The malformed icons make both exit with status 1; the statuses must agree.
linux_status=0 windows_status=0
(cd "$work/linux" && "$linux_tool" "${icons[@]}" > "$work/linux.txt" 2>/dev/null) || linux_status=$?
(cd "$work/windows" && "$wine" "$windows_tool" "${win_icons[@]}" > "$work/windows.txt" 2>/dev/null) ||
  windows_status=$?
tr -d '\r' < "$work/windows.txt" > "$work/windows-lf.txt"

status=0
if ((linux_status != windows_status)); then
  echo "FAIL: exit status $linux_status on Linux, $windows_status on Windows"; status=1
fi
if ! cmp -s "$work/linux.txt" "$work/windows-lf.txt"; then
  echo "FAIL: listings differ"; diff "$work/linux.txt" "$work/windows-lf.txt" | head -20; status=1
fi
if ! diff <(cd "$work/linux" && ls) <(cd "$work/windows" && ls) >/dev/null; then
  echo "FAIL: file names differ"; diff <(cd "$work/linux" && ls) <(cd "$work/windows" && ls) | head; status=1
fi
# compare_files LINUX_DIR WINDOWS_DIR SAME_COMPRESSOR
compare_files() {
  "$python" - "$1" "$2" "$3" <<'PY'
import os, re, sys
from PIL import Image
a, b, same_compressor = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
bad = 0
names = sorted(set(os.listdir(a)) & set(os.listdir(b)))
for n in names:
    pa, pb = os.path.join(a, n), os.path.join(b, n)
    if re.search(r"_\d+bpp_\d+(-\d+)?\.png$", n):
        ia, ib = Image.open(pa).convert("RGBA"), Image.open(pb).convert("RGBA")
        if ia.size != ib.size or ia.tobytes() != ib.tobytes():
            print("FAIL: pixels differ:", n); bad += 1
        elif same_compressor and open(pa, "rb").read() != open(pb, "rb").read():
            print("FAIL: PNG bytes differ with the same compressor:", n); bad += 1
    elif open(pa, "rb").read() != open(pb, "rb").read():
        print("FAIL: pass-through bytes differ:", n); bad += 1
print(f"{len(names)} output files compared, {bad} differ")
sys.exit(1 if bad or not names else 0)
PY
}
compare_files "$work/linux" "$work/windows" "$same_compressor" || status=1

# A second Windows run writes the same listing and the same files, byte for
# byte (threads save the images in whatever order they come to them).
mkdir "$work/windows-again"
(cd "$work/windows-again" && "$wine" "$windows_tool" "${win_icons[@]}" > "$work/windows-again.txt" 2>/dev/null) ||
  true
if ! cmp -s "$work/windows.txt" "$work/windows-again.txt" ||
   ! diff -r -q "$work/windows" "$work/windows-again" >/dev/null; then
  echo "FAIL: a second Windows run wrote other bytes"
  diff -r -q "$work/windows" "$work/windows-again" | head; status=1
else
  echo "a second Windows run: $(ls "$work/windows-again" | wc -l) files, the same bytes"
fi

# File names outside the ASCII range, given as they are to both tools from
# the folder that holds them. Wine starts the Windows tool in code page 1252
# (C.UTF-8): the files and the JSON document must carry every name whole;
# the listing on the pipe is the Linux listing in code page 1252, '?' for
# each character it lacks.
if [[ -n $first_dir ]]; then
  names=("café.ico" "значок.ico" "아이콘.ico" "🎨.ico")
  mkdir "$work/names" "$work/linux-names" "$work/windows-names"
  for n in "${names[@]}"; do cp "${sample[0]}" "$work/names/$n"; done
  rel=()
  for n in "${names[@]}"; do rel+=("../names/$n"); done
  (cd "$work/linux-names" && "$linux_tool" "${rel[@]}" > "$work/linux-names.txt" &&
    "$linux_tool" -l --json "${rel[@]}" > "$work/linux-names.json") || status=1
  (cd "$work/windows-names" &&
    LC_ALL= LANG=C.UTF-8 "$wine" "$windows_tool" "${rel[@]}" > "$work/windows-names.txt" &&
    LC_ALL= LANG=C.UTF-8 "$wine" "$windows_tool" -l --json "${rel[@]}" > "$work/windows-names.json") ||
    status=1
  if ! diff <(cd "$work/linux-names" && ls) <(cd "$work/windows-names" && ls) >/dev/null; then
    echo "FAIL: file names outside ASCII differ"
    diff <(cd "$work/linux-names" && ls) <(cd "$work/windows-names" && ls) | head; status=1
  fi
  compare_files "$work/linux-names" "$work/windows-names" "$same_compressor" || status=1
  "$python" - "$work" <<'PY' || status=1
import json, os, sys
w = sys.argv[1]
read = lambda n: open(os.path.join(w, n), "rb").read().replace(b"\r\n", b"\n")
linux = read("linux-names.txt").decode("utf-8")
want = b"".join(c.encode("cp1252", errors="replace") for c in linux)
bad = 0
if read("windows-names.txt") != want:
    print("FAIL: the listing of names outside ASCII is not the Linux one in code page 1252")
    print(read("windows-names.txt")[:300]); bad += 1
if json.loads(read("linux-names.json")) != json.loads(read("windows-names.json")):
    print("FAIL: the JSON documents of names outside ASCII differ"); bad += 1
print(f"names outside ASCII: listing, files and JSON {'differ' if bad else 'agree'}")
sys.exit(1 if bad else 0)
PY
fi
echo "${#icons[@]} icons (PNG compression: Linux $linux_png, Windows $windows_png):" \
  "$( ((status)) && echo differ || echo agree)"
exit $status
