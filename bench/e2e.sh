#!/usr/bin/env bash
# End-to-end speed of plim against the floor of copying a file twice, and
# against awk and sed doing the same job; then 10,000 small files against
# sed, and the peak memory on a file that is one 256 MiB line.
#
#   bench/e2e.sh [PLIM_BINARY [ROUNDS]]
#
# Needs bash 5, GNU coreutils, GNU time (/usr/bin/time), awk and sed.  All
# files live in a temporary directory (set TMPDIR to choose where); about
# 1 GB of free space is needed.
set -euo pipefail

plim=$(realpath "${1:-build/plim}")
rounds=${2:-9}
[ -x "$plim" ] || { echo "no plim binary at $plim" >&2; exit 1; }
[ -x /usr/bin/time ] || {
  echo "needs GNU time: apt-get install time" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The corpus: the system's C headers, repeated to 100 MB, without NUL bytes.
find /usr/include -type f -name '*.h' -print0 | sort -z |
  xargs -0 cat 2>/dev/null | tr -d '\0' > headers
[ -s headers ] || { echo "no headers under /usr/include" >&2; exit 1; }
while [ "$(stat -c %s headers)" -lt 100000000 ]; do
  cat headers headers > twice && mv twice headers
done
head -c 100000000 headers > corpus
rm headers

# Runs "$@" and prints its wall time in seconds.
Seconds() {
  local start=$EPOCHREALTIME
  "$@" > /dev/null
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

Median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

Floor() { cp f.txt f.BAK && cat f.BAK > f.txt; }
Plim() { "$plim" f.txt; }
Awk() { cp f.txt f.BAK && awk -v ORS='\r\n' '{ $1 = $1 } 1' f.BAK > f.txt; }
SedRules=(-e 's/\t/ /g' -e 's/  */ /g' -e 's/^ //' -e 's/ $//' -e 's/$/\r/')
Sed() { sed -i.BAK "${SedRules[@]}" f.txt; }

# Each round runs every tool on a fresh copy, right after a floor run on a
# fresh copy; a tool's ratio is the median of its per-round ratios.
echo "100 MB of C headers, $rounds rounds (seconds, median)"
declare -A times ratios
for ((round = 0; round < rounds; ++round)); do
  for tool in Plim Awk Sed; do
    cp corpus f.txt
    floor=$(Seconds Floor)
    cp corpus f.txt
    took=$(Seconds $tool)
    times[$tool]+="$took "
    times[Floor]+="$floor "
    ratios[$tool]+="$(awk -v a="$took" -v b="$floor" 'BEGIN { print a / b }') "
  done
done
Column() { tr ' ' '\n' <<< "$1" | grep . | Median; }
printf '  %-6s %8s\n' floor "$(Column "${times[Floor]}")"
for tool in Plim Awk Sed; do
  printf '  %-6s %8s   %5.2fx floor\n' "${tool,,}" \
    "$(Column "${times[$tool]}")" "$(Column "${ratios[$tool]}")"
done
rm -f f.txt f.BAK

# 10,000 files of 2 KB, all matched by one wildcard.
# Each run starts with the files on disk, so neither tool pays for writing
# back what the run before it left.
MakeSmallFiles() {
  rm -rf small && mkdir small
  head -c 20000000 corpus | (cd small && split -b 2000 -a 4 -d \
    --additional-suffix=.txt - f)
  sync
}
SmallPlim() { (cd small && "$plim" '*.txt'); }
SmallSed() { (cd small && sed -i.BAK "${SedRules[@]}" ./*.txt); }
plimSmall=() sedSmall=()
for ((round = 0; round < 5; ++round)); do
  MakeSmallFiles
  plimSmall+=("$(Seconds SmallPlim)")
  MakeSmallFiles
  sedSmall+=("$(Seconds SmallSed)")
done
p=$(printf '%s\n' "${plimSmall[@]}" | Median)
s=$(printf '%s\n' "${sedSmall[@]}" | Median)
echo "10,000 files of 2 KB, 5 rounds (seconds, median)"
printf '  plim %s   sed -i.BAK %s   sed / plim %.1fx\n' "$p" "$s" \
  "$(awk -v a="$s" -v b="$p" 'BEGIN { print a / b }')"
rm -rf small

# Peak resident memory, in KiB.
tr '\n' ' ' < corpus > line
while [ "$(stat -c %s line)" -lt 268435456 ]; do
  cat line line > twice && mv twice line
done
head -c 268435456 line > big.txt
rm line
cp corpus f.txt
echo "peak resident memory (KiB)"
printf '  100 MB of headers:      %s\n' \
  "$(/usr/bin/time -f %M "$plim" f.txt 2>&1 >/dev/null)"
printf '  one line of 256 MiB:    %s\n' \
  "$(/usr/bin/time -f %M "$plim" big.txt 2>&1 >/dev/null)"
