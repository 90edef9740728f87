#!/usr/bin/env bash
# End-to-end speed of plim against floors: what any safe backup-and-rewrite
# must do at least, and awk and sed doing plim's job; then the peak memory.
#
#   bench/e2e.sh [PLIM_BINARY [ROUNDS]]
#
# Each measure is the best of ROUNDS (default 9) interleaved rounds: on a
# shared, noisy machine interference only ever adds time.  Needs bash 5,
# a C++ compiler (c++ or $CXX), GNU coreutils, GNU time (/usr/bin/time),
# awk and sed.  All files live in a temporary directory (set TMPDIR to
# choose where); about 1 GB of free space is needed.
set -euo pipefail

plim=$(realpath "${1:-build/plim}")
rounds=${2:-9}
here=$(dirname "$(realpath "$0")")
[ -x "$plim" ] || { echo "no plim binary at $plim" >&2; exit 1; }
[ -x /usr/bin/time ] || {
  echo "needs GNU time: apt-get install time" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"${CXX:-c++}" -O2 -std=c++17 -o small_floor "$here/small_floor.cc"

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

Best() { sort -g | head -n 1; }
Ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# An in-kernel copy to the backup, then the file written over in place.
Floor() { cp f.txt f.BAK && dd if=f.BAK of=f.txt conv=notrunc bs=128K status=none; }
Plim() { "$plim" f.txt; }
Awk() { cp f.txt f.BAK && awk -v ORS='\r\n' '{ $1 = $1 } 1' f.BAK > f.txt; }
SedRules=(-e 's/\t/ /g' -e 's/  */ /g' -e 's/^ //' -e 's/ $//' -e 's/$/\r/')
Sed() { sed -i.BAK "${SedRules[@]}" f.txt; }

echo "100 MB of C headers, best of $rounds interleaved rounds (seconds)"
declare -A times
for ((round = 0; round < rounds; ++round)); do
  for tool in Floor Plim Awk Sed; do
    rm -f f.BAK
    cp corpus f.txt
    times[$tool]+="$(Seconds $tool) "
  done
done
Column() { tr ' ' '\n' <<< "${times[$1]}" | grep . | Best; }
floor=$(Column Floor)
printf '  %-6s %8s\n' floor "$floor"
for tool in Plim Awk Sed; do
  best=$(Column $tool)
  printf '  %-6s %8s   %sx floor\n' "${tool,,}" "$best" "$(Ratio "$best" "$floor")"
done
rm -f f.txt f.BAK

# 10,000 files of 2 KB, all matched by one wildcard.  Each first run starts
# from fresh files written to the disk, so no tool pays for writing back
# what the run before it left; the second run finds the first one's
# backups and replaces each.
MakeSmallFiles() {
  rm -rf small && mkdir small
  head -c 20000000 corpus | (cd small && split -b 2000 -a 4 -d \
    --additional-suffix=.txt - f)
  sync
}
# In thousandths, how many of the files in directory $1 plim left shorter
# than their backups: the floor cuts as many.
ShorterPerMille() {
  find "$1" -maxdepth 1 \( -name '*.txt' -o -name '*.BAK' \) -printf '%f %s\n' |
    awk '{ base = substr($1, 1, length($1) - 4)
           if ($1 ~ /\.txt$/) text[base] = $2; else backup[base] = $2 }
         END { for (base in text) { ++n; if (text[base] < backup[base]) ++s }
               print n ? int(1000 * s / n + 0.5) : 0 }'
}
MakeSmallFiles
(cd small && "$plim" '*.txt' > /dev/null)
smallShorter=$(ShorterPerMille small)
SmallFloor() { ./small_floor small "$smallShorter"; }
SmallPlim() { (cd small && "$plim" '*.txt'); }
SmallSed() { (cd small && sed -i.BAK "${SedRules[@]}" ./*.txt); }
declare -A first second
for ((round = 0; round < rounds; ++round)); do
  for tool in SmallFloor SmallPlim SmallSed; do
    MakeSmallFiles
    first[$tool]+="$(Seconds $tool) "
    second[$tool]+="$(Seconds $tool) "
  done
done
BestOf() { tr ' ' '\n' <<< "$1" | grep . | Best; }
echo "10,000 files of 2 KB, best of $rounds interleaved rounds (seconds);" \
  "the floor cuts $smallShorter in 1000 files, as many as plim does"
printf '  %-12s %10s %10s\n' "" "first run" "second run"
f1=$(BestOf "${first[SmallFloor]}")
f2=$(BestOf "${second[SmallFloor]}")
printf '  %-12s %10s %10s\n' floor "$f1" "$f2"
for tool in SmallPlim SmallSed; do
  a=$(BestOf "${first[$tool]}")
  b=$(BestOf "${second[$tool]}")
  printf '  %-12s %10s %10s   %sx and %sx floor\n' "$(sed 's/Small//' <<< "$tool" | tr A-Z a-z)" \
    "$a" "$b" "$(Ratio "$a" "$f1")" "$(Ratio "$b" "$f2")"
done
rm -rf small

# System calls per file, first and second run, where strace is at hand:
# on a virtual machine each costs microseconds, and they are most of the
# time a small file takes.
Calls() {
  strace -f -c -o calls bash -c "$1" > /dev/null 2>&1 || true
  awk -v n=10000 '$NF == "total" { printf "%.1f", $4 / n }' calls
}
declare -A callsOf=(
  [SmallFloor]="./small_floor small $smallShorter"
  [SmallPlim]="cd small && '$plim' '*.txt'"
  [SmallSed]="cd small && sed -i.BAK ${SedRules[*]@Q} ./*.txt"
)
if command -v strace > /dev/null; then
  echo "system calls per file, 10,000 files of 2 KB (first run, second run)"
  for tool in SmallFloor SmallPlim SmallSed; do
    MakeSmallFiles
    one=$(Calls "${callsOf[$tool]}")
    two=$(Calls "${callsOf[$tool]}")
    printf '  %-12s %6s %6s\n' "$(sed 's/Small//' <<< "$tool" | tr A-Z a-z)" \
      "$one" "$two"
  done
  rm -rf small calls
else
  echo "system calls per file: not counted (needs strace)"
fi

# On a copy-on-write file system (Btrfs) the copy to the backup is a clone
# that shares the file's blocks, but not its pages in memory: whoever reads
# the copy back reads it from the disk.  Needs root, mkfs.btrfs and a loop
# device; the image lives in the work directory.
BtrfsRun() {
  [ "$(id -u)" = 0 ] && command -v mkfs.btrfs > /dev/null || return 1
  truncate -s 1G btrfs.img && mkfs.btrfs -q btrfs.img > /dev/null 2>&1 &&
    mkdir -p mnt && mount -o loop btrfs.img mnt 2> /dev/null || return 1
  declare -A cow
  for ((round = 0; round < rounds; ++round)); do
    for tool in Floor Plim; do
      rm -f mnt/f.BAK
      cp corpus mnt/f.txt
      cow[$tool]+="$(cd mnt && Seconds $tool) "
    done
  done
  umount mnt
  local f p
  f=$(BestOf "${cow[Floor]}")
  p=$(BestOf "${cow[Plim]}")
  echo "100 MB of C headers on Btrfs, best of $rounds interleaved rounds (seconds)"
  printf '  %-6s %8s\n' floor "$f"
  printf '  %-6s %8s   %sx floor\n' plim "$p" "$(Ratio "$p" "$f")"
}
BtrfsRun || echo "Btrfs: not measured (needs root, mkfs.btrfs and a loop device)"
rm -f btrfs.img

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
