#!/usr/bin/env bash
# Runs two builds of the tool, an older and a newer, on hostile and unusual
# inputs, each laid out in a scratch folder, and prints one Markdown table row
# per case: what each build did (exit status or the signal that ended it, wall
# time, peak memory, how much it printed, what it said on standard error).
# Every run is bounded by `timeout` (SIGTERM, then SIGKILL 2 s later), so a
# build that never ends is reported as stopped; `--foreground` keeps the
# killed tool a child that `timeout` waits for, so its peak memory counts.
# Needs python3, strace, cjpeg and setpriv; run as root (one case drops to the
# user nobody to meet a read-only folder). The scratch folder goes at the end:
# an older build that writes hundreds of thousands of files in the
# many-groups case makes that removal take minutes.
#
#   bench/hostile_inputs.sh BEFORE_TOOL AFTER_TOOL
set -uo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 BEFORE_TOOL AFTER_TOOL" >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
before=$(realpath "$1")
after=$(realpath "$2")
work=$(mktemp -d /tmp/hostile.XXXXXX)
chmod 755 "$work"
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

# ---------------------------------------------------------------- inputs
inputs=$work/in
mkdir -p "$inputs"
python3 "$here/tests/icon/make_many_groups.py" "$inputs/many.dll"
python3 "$here/tests/icon/make_many_groups.py" "$inputs/small.dll" --groups 2 --entries 2
python3 "$here/tests/icon/make_many_groups.py" "$inputs/many16.dll" --ne
python3 - "$inputs" <<'PY'
import os, random, struct, sys, zlib
d = sys.argv[1]
rnd = random.Random(7)

def bmp_icon(w, h, seed, size_field=None):
    """An .ico of one 32-bit bitmap entry filled with noise."""
    r = random.Random(seed)
    pixels = bytes(r.getrandbits(8) for _ in range(w * h * 4))
    mask = b'\0' * (((w + 31) // 32) * 4 * h)
    image = struct.pack('<IiiHHIIiiII', 40, w, 2 * h, 1, 32, 0, 0, 0, 0, 0, 0) + pixels + mask
    size = len(image) if size_field is None else size_field
    head = struct.pack('<3H', 0, 1, 1) + struct.pack('<4B2HII', w & 255, h & 255, 0, 0, 1, 32, size, 22)
    return head + image

def png(w, h, depth, colour, rows):
    def chunk(t, b):
        return struct.pack('>I', len(b)) + t + b + struct.pack('>I', zlib.crc32(t + b) & 0xffffffff)
    ihdr = struct.pack('>IIBBBBB', w, h, depth, colour, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', rows) + chunk(b'IEND', b'')

with open(os.path.join(d, 'icon.ico'), 'wb') as f:
    f.write(bmp_icon(32, 32, 1))
with open(os.path.join(d, 'other.ico'), 'wb') as f:
    f.write(bmp_icon(32, 32, 2))
with open(os.path.join(d, 'hugesize.ico'), 'wb') as f:
    f.write(bmp_icon(16, 16, 3, size_field=0xFFFFFFF0))
# A small RGBA picture.
w = h = 32
raw = b''.join(b'\0' + bytes(rnd.getrandbits(8) for _ in range(w * 4)) for _ in range(h))
with open(os.path.join(d, 'pic.png'), 'wb') as f:
    f.write(png(w, h, 8, 6, zlib.compress(raw)))
# 23170 x 23170 at one bit per pixel, all zero: 64 MB of rows, 65 KB stored;
# as RGBA it would be 2 GiB.
side = 23170
row = b'\0' * (1 + (side + 7) // 8)
z = zlib.compressobj(9)
parts = [z.compress(row) for _ in range(side)]
parts.append(z.flush())
with open(os.path.join(d, 'big.png'), 'wb') as f:
    f.write(png(side, side, 1, 0, b''.join(parts)))
with open(os.path.join(d, 'pic.ppm'), 'wb') as f:
    f.write(b'P6 16 16 255\n' + bytes(rnd.getrandbits(8) for _ in range(16 * 16 * 3)))
PY
cjpeg -quality 90 "$inputs/pic.ppm" > "$inputs/pic.jpg"
# A program whose resource section is cut short: the section claims more
# bytes than the file holds.
head -c 600 "$inputs/small.dll" > "$inputs/cut.dll"
chmod -R a+rX "$inputs"

# ---------------------------------------------------------------- running
# run DIR SECONDS TOOL ARGS...: runs TOOL in DIR under timeout, leaves the
# summary in $cell (status, time, memory, output size, last stderr line).
run() {
  local dir=$1 secs=$2; shift 2
  mkdir -p "$dir"
  ( cd "$dir" && /usr/bin/time -o "$work/time" -f '%e s %M KB' \
      timeout --foreground -k 2 "$secs" "$@" > "$work/out" 2> "$work/err" )
  local rc=$?
  summarise "$rc" "$secs"
}
summarise() {
  local rc=$1 secs=$2 status
  case $rc in
    124) status="stopped by SIGTERM after $secs s" ;;
    137) status="SIGTERM ignored, killed after $((secs + 2)) s" ;;
    0) status="exit 0" ;;
    *) if ((rc > 128)); then status="signal $(kill -l $((rc - 128)))"; else status="exit $rc"; fi ;;
  esac
  local t; t=$(grep -o '[0-9.]* s [0-9]* KB' "$work/time" 2>/dev/null | tail -1)
  cell=$status
  [[ -n $t ]] && cell+=", $t"
  cell+=", stdout $(wc -l < "$work/out") lines / $(wc -c < "$work/out") B"
  # Standard error in short: all of it when two lines or fewer, else the
  # first and the last; long runs of one character and the scratch folder
  # left out.
  local errs count
  errs=$(grep -v "^Command \|^timeout: \|^Try 'tavrik --help'" "$work/err" | tidy)
  count=$(printf '%s' "$errs" | grep -c '')
  if ((count > 2)); then
    errs="$(head -1 <<< "$errs") ... ($count lines) ... $(tail -1 <<< "$errs")"
  else
    errs=$(paste -sd '/' <<< "$errs")
  fi
  [[ -n $errs ]] && cell+=", stderr: \`$(cut -c1-240 <<< "$errs")\`"
}
# Shortens text for a table cell.
tidy() { sed -E "s|$inputs/||g; s|$work/||g; s/(.)\1{15,}/\1\1\1.../g; s/\|/\//g"; }
row() { printf '| %s | %s | %s |\n' "$1" "$2" "$3"; }
n=0
# both LABEL SECONDS ARGS...: one row, the two tools on the same arguments,
# each in a fresh copy of the case folder; EXTRA (a function name) may add a
# note about the folder afterwards.
EXTRA=
both() {
  local label=$1 secs=$2; shift 2
  local b a
  n=$((n + 1))
  for which in before after; do
    local dir=$work/c$n-$which tool
    [[ $which == before ]] && tool=$before || tool=$after
    mkdir -p "$dir"; [[ -n ${SETUP:-} ]] && ( cd "$dir" && eval "$SETUP" )
    local args=() x placed=0
    for x in "$@"; do
      if [[ $x == TOOL ]]; then args+=("$tool"); placed=1; else args+=("$x"); fi
    done
    ((placed)) || args=("$tool" "${args[@]}")
    run "$dir" "$secs" "${args[@]}"
    [[ -n $EXTRA ]] && cell+="; $(cd "$dir" && eval "$EXTRA")"
    [[ $which == before ]] && b=$cell || a=$cell
  done
  row "$label" "$b" "$a"
}

echo "| case | before | after |"
echo "|---|---|---|"

# 1. Many groups sharing one group resource.
SETUP="ln -s $inputs/many.dll many.dll"
both "many.dll (20000 groups x 20000 entries, 0.9 MB): \`-l\`" 20 -l many.dll
both "many.dll: \`-l --json\`" 20 -l --json many.dll
files_written() { echo "$(find out -type f 2>/dev/null | wc -l) files written"; }
EXTRA=files_written
both "many.dll: \`-o out\`" 20 -o out many.dll
EXTRA=
SETUP="ln -s $inputs/many16.dll many16.dll"
both "many16.dll (16-bit library, 5000 groups x 20000 entries, 0.35 MB): \`-l\`" 20 -l many16.dll
EXTRA=; SETUP=

# 2. An endless input.
both "\`-l /dev/zero\`" 5 -l /dev/zero

# 3. A 2 GiB sparse file that is no icon.
SETUP="printf '\\x89PNG\\r\\n\\x1a\\n' > sparse.bin && truncate -s 2G sparse.bin"
both "2 GiB sparse file starting with a PNG signature: \`sparse.bin\`" 20 sparse.bin
SETUP="truncate -s 2G zeros.bin"
both "2 GiB sparse file of zeros: \`zeros.bin\`" 20 zeros.bin
SETUP=

# 4. Links planted where the outputs go.
n=$((n + 1))
secret=$work/secret
name=$( cd "$work" && mkdir probe && cd probe && "$after" "$inputs/icon.ico" >/dev/null 2>&1; ls )
# The older build's temporary name is its process number and a serial, both
# known in advance: a shell that plants the link and then becomes the tool
# (exec keeps the process number) shows what a writer to that name does.
plant_before() {
  local dir=$work/c$n-before
  mkdir -p "$dir"; printf 'secret\n' > "$secret.b"; chmod 600 "$secret.b"
  ( cd "$dir" && timeout 10 sh -c 'ln -s "$1" ".$2.$(printf %x $$)-0.part"; exec "$3" "$4"' sh \
      "$secret.b" "$name" "$before" "$inputs/icon.ico" > "$work/out" 2> "$work/err" )
  local rc=$?
  : > "$work/time"
  summarise "$rc" 10
  local kind; kind=$(stat -c %F "$dir/$name" 2>/dev/null || echo absent)
  cell+="; link planted at \`.$name.<pid>-0.part\` -> mode-0600 file: that file now $(if cmp -s "$secret.b" <(printf 'secret\n'); then echo 'untouched'; else echo "holds $(wc -c < "$secret.b") B starting $(head -c 4 "$secret.b" | od -An -tx1 | tr -d ' \n')"; fi), output \`$name\` is a $kind"
  local trace
  trace=$(cd "$dir" && rm -f "$name" && strace -f -e trace=openat,rename,renameat,renameat2,linkat "$before" "$inputs/icon.ico" 2>&1 >/dev/null | grep -E '\.part|rename|link' | head -2 | sed -E 's/^\[pid +[0-9]+\] //; s/ = .*//' | tidy | paste -sd ';')
  cell+="; strace: \`$trace\`"
  b=$cell
}
plant_after() {
  local dir=$work/c$n-after
  mkdir -p "$dir"; printf 'secret\n' > "$secret.a"; chmod 600 "$secret.a"
  ln -s "$secret.a" "$dir/$name"
  run "$dir" 10 strace -f -o "$work/trace" -e trace=openat,rename,renameat,renameat2,linkat \
      sh -c 'ln -s "$1" ".$2.$(printf %x $$)-0.part"; exec "$3" "$4"' sh \
      "$secret.a" "$name" "$after" "$inputs/icon.ico"
  local kind; kind=$(stat -c %F "$dir/$name" 2>/dev/null || echo absent)
  local mode; mode=$(stat -c %a "$secret.a")
  cell+="; link at \`$name\` -> mode-0600 file (and one at the older temporary name): that file $(cmp -s "$secret.a" <(printf 'secret\n') && echo untouched || echo CHANGED), mode $mode, output \`$name\` is a $kind"
  local trace
  trace=$(grep -E '\.part|rename|linkat' "$work/trace" | grep -v 'execve\|ENOENT' | sed -E 's/^[0-9]+ +//; s/ = .*//' | tidy | paste -sd ';')
  cell+="; strace: \`$trace\`"
  ( cd "$dir" && strace -f -o "$work/trace" -e trace=openat,rename,renameat,renameat2,linkat "$after" "$inputs/icon.ico" >/dev/null 2>&1 )
  trace=$(grep -E '\.part|rename|linkat' "$work/trace" | sed -E 's/^[0-9]+ +//; s/ = .*//' | tidy | paste -sd ';')
  cell+="; a second run over the regular file: \`$trace\`"
  a=$cell
}
plant_before; plant_after
row "link planted at the temporary name / the output name (\`icon.ico\`)" "$b" "$a"

# 5. A picture that is small on disk and huge in memory.
SETUP="ln -s $inputs/big.png big.png"
EXTRA="echo out.ico: \$(stat -c %s out.ico 2>/dev/null || echo absent)"
both "\`--create out.ico big.png\` (65 KB, 1-bit, 23170 x 23170)" 20 --create out.ico big.png
both "\`--create out.ico --sizes 32 big.png\`" 20 --create out.ico --sizes 32 big.png
EXTRA=; SETUP=

# 6. FIFOs.
SETUP="mkfifo $name"
both "a FIFO at the output name \`$name\`: \`icon.ico\`" 10 "$inputs/icon.ico"
SETUP=
n=$((n + 1))
fifo_term() {
  local tool=$1 dir=$work/c$n-$2
  mkdir -p "$dir" && mkfifo "$dir/fifo"
  ( cd "$dir" && exec "$tool" fifo > "$work/out" 2> "$work/err" ) &
  local pid=$! start end waited=0
  sleep 1
  start=$(date +%s.%N)
  kill -TERM "$pid"
  while kill -0 "$pid" 2>/dev/null && ((waited < 30)); do sleep 0.1; waited=$((waited + 1)); done
  end=$(date +%s.%N)
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"; wait "$pid" 2>/dev/null
    cell="still running 3 s after SIGTERM (killed)"
  else
    wait "$pid"; local rc=$?
    : > "$work/time"; summarise "$rc" 0
    cell="blocked reading; ended $(awk "BEGIN { printf \"%.2f\", $end - $start }") s after SIGTERM: $cell"
  fi
}
fifo_term "$before" before; b=$cell
fifo_term "$after" after; a=$cell
row "SIGTERM to \`tavrik fifo\` with nobody writing" "$b" "$a"

# 7. A read-only output folder, as a user the permissions bind.
SETUP="mkdir ro && chmod 555 ro && chmod 777 ."
json_says() { echo "JSON: $(grep -o '"file": *[^,}]*\|"complete": *[a-z]*\|"error": *"[^"]*"' "$work/out" | head -4 | paste -sd ' ' | tr '|' '/')"; }
EXTRA=json_says
both "\`--json -o ro icon.ico\`, ro read-only, run as nobody" 10 setpriv --reuid=65534 --regid=65534 --clear-groups TOOL --json -o ro "$inputs/icon.ico"
EXTRA=; SETUP=

# 8. A folder.
SETUP="mkdir folder"
both "a folder: \`folder\`" 10 folder
SETUP=

# 9. A damaged container.
both "a program whose resource section is cut short: \`cut.dll\`" 10 "$inputs/cut.dll"

# 10. Writes that fail.
full_setup() { mkdir out && mount -t tmpfs -o size=4k tmpfs out && dd if=/dev/zero of=out/fill bs=1k count=8 2>/dev/null; true; }
full_check() { local s; s=$(ls out | grep -vc '^fill$'); umount out 2>/dev/null; echo "$s files left in out"; }
if (mkdir "$work/mnt" && mount -t tmpfs -o size=4k tmpfs "$work/mnt" && umount "$work/mnt") 2>/dev/null; then
  SETUP=full_setup; EXTRA=full_check
  both "a full output folder (4 KiB tmpfs, filled): \`-o out icon.ico\`" 10 -o out "$inputs/icon.ico"
  SETUP=; EXTRA=
fi
SETUP="mkdir out && chmod 555 out && chmod 777 ."
both "an unwritable output folder, as nobody: \`-o out icon.ico\`" 10 setpriv --reuid=65534 --regid=65534 --clear-groups TOOL -o out "$inputs/icon.ico"
SETUP=
both "\`ulimit -f 1\` (1 KiB files), a 4 KB PNG to write: \`icon.ico\`" 10 sh -c 'ulimit -f 1; exec "$0" "$1"' TOOL "$inputs/icon.ico"
both "standard output closed: \`-l icon.ico >&-\`" 10 sh -c 'exec "$0" -l "$1" >&-' TOOL "$inputs/icon.ico"
both "standard output full: \`-l icon.ico >/dev/full\`" 10 sh -c 'exec "$0" -l "$1" >/dev/full' TOOL "$inputs/icon.ico"

# 11. An entry size field of 0xFFFFFFF0.
show_out() { echo "stdout: \`$(head -c 300 "$work/out" | tr '\n\t|' '  /' | tr -s ' ')\`"; }
EXTRA=show_out
both "entry size field 0xFFFFFFF0: \`-l hugesize.ico\`" 10 -l "$inputs/hugesize.ico"
both "entry size field 0xFFFFFFF0: \`-l --json hugesize.ico\`" 10 -l --json "$inputs/hugesize.ico"
EXTRA=

# 12. Long names: an output name past 255 bytes, and one that fits while a
# temporary name made from it would not.
list_out() { echo "written: $(find out -type f 2>/dev/null | while read -r f; do b=$(basename "$f"); echo "${#b}-byte name"; done | paste -sd ',')"; }
EXTRA=list_out
for len in 246 232; do
  long=$(printf 'n%.0s' $(seq $len)).ico
  SETUP="cp $inputs/icon.ico $long"
  both "a $((len + 4))-byte icon name (output name $((len + 22)) bytes): \`-o out nnn...n.ico\`" 10 -o out "$long"
done
EXTRA=; SETUP=

# 13. The same display name twice.
SETUP="mkdir a b && cp $inputs/icon.ico a/x.ico && cp $inputs/other.ico b/x.ico"
list_names() { echo "written: $(cd out 2>/dev/null && ls | paste -sd ' ')"; }
EXTRA=list_names
both "\`-o out a/x.ico b/x.ico\` (two different icons)" 10 -o out a/x.ico b/x.ico
SETUP=; EXTRA=

# 14. Making an icon over its own input; the option given twice.
SETUP="cp $inputs/pic.png p.png"
same_check() { cmp -s p.png "$inputs/pic.png" && echo "p.png unchanged" || echo "p.png CHANGED ($(file -b p.png | cut -c1-40))"; }
EXTRA=same_check
both "\`--create p.png p.png\`" 10 --create p.png p.png
SETUP="cp $inputs/pic.png x.png"
made() { echo "made: $(ls *.ico 2>/dev/null | paste -sd ' ')"; }
EXTRA=made
both "\`--create a.ico --create b.ico x.png\`" 10 --create a.ico --create b.ico x.png
SETUP=; EXTRA=

# 15. Inputs that are pictures, not icons.
EXTRA=show_out
both "a PNG: \`-l pic.png\`" 10 -l "$inputs/pic.png"
both "a PNG: \`-l --json pic.png\`" 10 -l --json "$inputs/pic.png"
both "a JPEG: \`-l pic.jpg\`" 10 -l "$inputs/pic.jpg"
both "a JPEG: \`-l --json pic.jpg\`" 10 -l --json "$inputs/pic.jpg"

# 16. A program without icons.
noicons=${NOICONS:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/ntdll.dll}
if [[ -f $noicons ]]; then
  both "a program without icons: \`-l $(basename "$noicons")\`" 10 -l "$noicons"
fi
