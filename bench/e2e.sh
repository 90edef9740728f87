#!/usr/bin/env bash
# End-to-end speed of plim against floors: what any backup-and-rewrite must
# do at least, and what one that survives a power cut must do at least;
# plim with its sync points made no-ops, for what durability costs it; awk
# and sed doing plim's job; then the peak memory.
#
#   bench/e2e.sh [--quick | --file-systems] [PLIM_BINARY [ROUNDS]]
#
# Each measure is the best of ROUNDS (default 9) interleaved rounds: on a
# shared, noisy machine interference only ever adds time.  (The one
# exception, 160,000 files with names of 200 bytes, takes at most 3.)
# --quick leaves out the 160,000 files, which take longest;
# --file-systems measures only the small files on each file system at
# hand, quiet and beside a busy writer (the last part, which needs root);
# FILE_SYSTEMS names the ones to try (default "ext4 xfs btrfs").
# Needs bash 5, a C++ compiler (c++ or $CXX), GNU coreutils, GNU time
# (/usr/bin/time), awk and sed.  All files live in a temporary directory
# (set TMPDIR to choose where); about 1.5 GB of free space and 340,000
# inodes are needed.  On a file system that discards the blocks of every
# file removed as it goes (mounted with "discard") the runs over many
# files measure mostly the disk's discards, and can take hours: choose
# another, or a loop image.
set -euo pipefail

quick=false
onlyFileSystems=false
if [ "${1:-}" = --quick ]; then
  quick=true
  shift
elif [ "${1:-}" = --file-systems ]; then
  onlyFileSystems=true
  shift
fi
plim=$(realpath "${1:-build/plim}")
rounds=${2:-9}
here=$(dirname "$(realpath "$0")")
[ -x "$plim" ] || { echo "no plim binary at $plim" >&2; exit 1; }
[ -x /usr/bin/time ] || {
  echo "needs GNU time: apt-get install time" >&2
  exit 1
}

work=$(mktemp -d)
fsWriter=
trap '[ -z "$fsWriter" ] || kill "$fsWriter" 2> /dev/null
  ! mountpoint -q "$work/mnt" 2> /dev/null || umount "$work/mnt"
  rm -rf "$work"' EXIT
cd "$work"
"${CXX:-c++}" -O2 -std=c++17 -o small_floor "$here/small_floor.cc"
"${CXX:-c++}" -O2 -shared -fPIC -o no_sync.so "$here/no_sync.cc"
noSync=$PWD/no_sync.so
if command -v findmnt > /dev/null &&
  findmnt -no OPTIONS --target . | tr , '\n' | grep -qx discard; then
  echo "note: $work discards the blocks of every file removed as it goes:" \
    "the runs over many files will measure the disk" >&2
fi

# The corpus: the system's C headers, repeated to 100 MB, without NUL bytes.
find /usr/include -type f -name '*.h' -print0 | sort -z |
  xargs -0 cat 2>/dev/null | tr -d '\0' > headers
[ -s headers ] || { echo "no headers under /usr/include" >&2; exit 1; }
while [ "$(stat -c %s headers)" -lt 100000000 ]; do
  cat headers headers > twice && mv twice headers
done
head -c 100000000 headers > corpus
rm headers

# 10,000 files of 2 KB on ext4, XFS and Btrfs, each where its mkfs is at
# hand, on a loop image of 4 GiB in the work directory, against both
# durable floors: the one that syncs the file system after each phase,
# and the one that syncs each file (--durable-each), which a busy writer
# does not hold up.  Each quiet, then beside `dd` writing a 2 GiB file
# over and over, which leaves up to that much unwritten; and each over
# fresh files (copied just before, with new times) and over files with
# their times kept from elsewhere (copied as Python's shutil.copytree
# does: in the listing's order, last access and last write kept, a day
# apart and long ago).  The floor that syncs each file flushes the disk
# twice a file and takes minutes: it runs in the first round only, and is
# stopped after EACH_LIMIT seconds (default 60), shown as ">60".
FileSystemRuns() {
  [ "$(id -u)" = 0 ] || { echo "file systems: not measured (needs root)"; return; }
  local fs mnt=$work/mnt image=$work/fs.img dev
  local limit=${EACH_LIMIT:-60}
  SmallDurableEach() {
    timeout "$limit" ./small_floor --durable-each "$mnt/s" "$smallShorter" ||
      true
  }
  SmallPlimIn() { (cd "$mnt/s" && "$plim" '*.txt'); }
  MakeCopies() {  # $1: fresh or kept
    rm -rf "$mnt/s"
    if [ "$1" = fresh ]; then
      cp -r "$mnt/src" "$mnt/s"
    elif command -v python3 > /dev/null; then
      python3 -c 'import shutil, sys; shutil.copytree(sys.argv[1], sys.argv[2])' \
        "$mnt/src" "$mnt/s"
    else
      cp -r --preserve=timestamps "$mnt/src" "$mnt/s"
    fi
    sync
  }
  # Until the writer has left at least 1 GiB unwritten, or 60 s.
  AwaitUnwritten() {
    local i
    for ((i = 0; i < 600; ++i)); do
      awk '/^(Dirty|Writeback):/ { kb += $2 } END { exit kb < 1048576 }' \
        /proc/meminfo && return
      sleep 0.1
    done
  }
  for fs in ${FILE_SYSTEMS:-ext4 xfs btrfs}; do
    command -v "mkfs.$fs" > /dev/null || {
      echo "$fs: not measured (no mkfs.$fs)"
      continue
    }
    rm -f "$image" && truncate -s 4G "$image" && mkdir -p "$mnt" &&
      "mkfs.$fs" -q "$image" > /dev/null 2>&1 &&
      mount -o loop "$image" "$mnt" || {
      echo "$fs: not measured (no loop device)"
      rm -f "$image"
      continue
    }
    mkdir "$mnt/src"
    head -c 20000000 corpus | (cd "$mnt/src" && split -b 2000 -a 4 -d \
      --additional-suffix=.txt - f)
    touch -m -d '2024-03-01 10:00' "$mnt"/src/*
    touch -a -d '2024-03-02 10:00' "$mnt"/src/*
    declare -A fsTimes=() fsFlushes=()
    # How many flushes the loop device has been asked for (the 16th field
    # of its statistics, Linux 5.5 on; 0 where it has none).
    dev=$(basename "$(findmnt -no SOURCE --target "$mnt")")
    Flushes() { awk '{ print $16 + 0 }' "/sys/block/$dev/stat"; }
    local load kind round tool
    for load in quiet busy; do
      if [ $load = busy ]; then
        # Stopped, it stops its dd too, which would hold the image.
        (
          dd=
          trap 'kill "$dd" 2> /dev/null; wait "$dd"; exit' TERM
          while :; do
            dd if=/dev/zero of="$mnt/busy" bs=1M count=2048 conv=notrunc \
              status=none &
            dd=$!
            wait "$dd"
          done
        ) &
        fsWriter=$!
        AwaitUnwritten
      fi
      for ((round = 0; round < rounds; ++round)); do
        for kind in fresh kept; do
          for tool in SmallDurableFloorIn SmallDurableEach SmallPlimIn; do
            [ $tool != SmallDurableEach ] || [ "$round" = 0 ] || continue
            MakeCopies $kind
            [ $load = quiet ] || AwaitUnwritten
            Flushes > flushes
            fsTimes[$load$kind$tool]+="$(Seconds $tool) "
            # The flushes of plim's last round.
            fsFlushes[$load$kind$tool]=$(($(Flushes) - $(cat flushes)))
          done
        done
      done
      if [ -n "$fsWriter" ]; then
        kill "$fsWriter"
        wait "$fsWriter" 2> /dev/null || true
        fsWriter=
      fi
    done
    echo "10,000 files of 2 KB on $fs, best of $rounds interleaved rounds" \
      "(seconds; the floor that syncs each file, of one), and the flushes" \
      "of the disk's cache plim asked for in the last"
    printf '  %-14s %9s %9s %9s   %s   %s\n' "" "syncfs" "each" plim \
      "to the better floor" "plim's flushes"
    for load in quiet busy; do
      for kind in fresh kept; do
        local a b p
        a=$(BestOf "${fsTimes[${load}${kind}SmallDurableFloorIn]}")
        b=$(BestOf "${fsTimes[${load}${kind}SmallDurableEach]}")
        p=$(BestOf "${fsTimes[${load}${kind}SmallPlimIn]}")
        local better=$a
        if awk -v b="$b" -v l="$limit" 'BEGIN { exit b < l }'; then
          b=">$limit"  # stopped: no floor to go by
        else
          better=$(printf '%s\n%s\n' "$a" "$b" | Best)
        fi
        printf '  %-14s %9s %9s %9s   %18sx   %s\n' "$load, $kind" "$a" "$b" \
          "$p" "$(Ratio "$p" "$better")" \
          "${fsFlushes[${load}${kind}SmallPlimIn]}"
      done
    done
    umount "$mnt" && rm -f "$image"
  done
}
SmallDurableFloorIn() { ./small_floor --durable "$work/mnt/s" "$smallShorter"; }

# Runs "$@" and prints its wall time in seconds.
Seconds() {
  local start=$EPOCHREALTIME
  "$@" > /dev/null
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

Best() { sort -g | head -n 1; }
BestOf() { tr ' ' '\n' <<< "$1" | grep . | Best; }
Ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# An in-kernel copy to the backup, then the file written over in place;
# durable, with the file system synced after each.
Floor() { cp f.txt f.BAK && dd if=f.BAK of=f.txt conv=notrunc bs=128K status=none; }
DurableFloor() {
  cp f.txt f.BAK && sync -f . &&
    dd if=f.BAK of=f.txt conv=notrunc bs=128K status=none && sync -f .
}
Plim() { "$plim" f.txt; }
# The same plim, its syncs made no-ops: never for real use.
NoSync() { LD_PRELOAD=$noSync "$@"; }
PlimNoSync() { NoSync "$plim" f.txt; }
Awk() { cp f.txt f.BAK && awk -v ORS='\r\n' '{ $1 = $1 } 1' f.BAK > f.txt; }
SedRules=(-e 's/\t/ /g' -e 's/  */ /g' -e 's/^ //' -e 's/ $//' -e 's/$/\r/')
Sed() { sed -i.BAK "${SedRules[@]}" f.txt; }

# What each tool's name is in the tables.
declare -A label=(
  [Floor]=floor [DurableFloor]="durable floor" [Plim]=plim
  [PlimNoSync]="plim, no syncs" [Awk]=awk [Sed]=sed
)

declare -A times
if ! $onlyFileSystems; then
echo "100 MB of C headers, best of $rounds interleaved rounds (seconds)"
for ((round = 0; round < rounds; ++round)); do
  for tool in Floor DurableFloor Plim PlimNoSync Awk Sed; do
    rm -f f.BAK
    cp corpus f.txt
    sync  # no tool writes back what the one before it left
    times[$tool]+="$(Seconds $tool) "
  done
done
Column() { tr ' ' '\n' <<< "${times[$1]}" | grep . | Best; }
floor=$(Column Floor)
durable=$(Column DurableFloor)
printf '  %-16s %8s   %13s %13s\n' "" seconds "to the floor" "to durable"
for tool in Floor DurableFloor Plim PlimNoSync Awk Sed; do
  best=$(Column $tool)
  printf '  %-16s %8s   %12sx %12sx\n' "${label[$tool]}" "$best" \
    "$(Ratio "$best" "$floor")" "$(Ratio "$best" "$durable")"
done
rm -f f.txt f.BAK
fi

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
if $onlyFileSystems; then
  rm -rf small
  FileSystemRuns
  exit
fi
SmallFloor() { ./small_floor small "$smallShorter"; }
SmallDurableFloor() { ./small_floor --durable small "$smallShorter"; }
SmallPlim() { (cd small && "$plim" '*.txt'); }
SmallPlimNoSync() { (cd small && NoSync "$plim" '*.txt'); }
SmallSed() { (cd small && sed -i.BAK "${SedRules[@]}" ./*.txt); }
smallTools=(SmallFloor SmallDurableFloor SmallPlim SmallPlimNoSync SmallSed)
declare -A first second
for ((round = 0; round < rounds; ++round)); do
  for tool in "${smallTools[@]}"; do
    MakeSmallFiles
    first[$tool]+="$(Seconds $tool) "
    second[$tool]+="$(Seconds $tool) "
  done
done
# A table of first and second runs of the tools named, from the times in
# the arrays `first` and `second`, with the ratios of each to the floor and
# to the durable floor (the tools' names less the prefix $1).
RunsTable() {
  local prefix=$1 tool a b
  shift
  local f1 f2 d1 d2
  f1=$(BestOf "${first[${prefix}Floor]}")
  f2=$(BestOf "${second[${prefix}Floor]}")
  d1=$(BestOf "${first[${prefix}DurableFloor]}")
  d2=$(BestOf "${second[${prefix}DurableFloor]}")
  printf '  %-16s %9s %9s   %17s %17s\n' "" "first run" "second" \
    "to the floor" "to durable"
  for tool in "$@"; do
    a=$(BestOf "${first[$tool]}")
    b=$(BestOf "${second[$tool]}")
    printf '  %-16s %9s %9s   %8sx %6sx %8sx %6sx\n' \
      "${label[${tool#"$prefix"}]}" "$a" "$b" \
      "$(Ratio "$a" "$f1")" "$(Ratio "$b" "$f2")" \
      "$(Ratio "$a" "$d1")" "$(Ratio "$b" "$d2")"
  done
}
echo "10,000 files of 2 KB, best of $rounds interleaved rounds (seconds);" \
  "the floors cut $smallShorter in 1000 files, as many as plim does"
RunsTable Small "${smallTools[@]}"
rm -rf small

# System calls per file, first and second run, where strace is at hand:
# on a virtual machine each costs microseconds, and they are most of the
# time a small file takes.  Then the sync calls of the whole run.
Calls() {
  strace -f -c -o calls bash -c "$1" > /dev/null 2>&1 || true
  awk -v n=10000 '$NF == "total" { calls = $4 / n }
    $NF ~ /^(syncfs|fsync|fdatasync)$/ { syncs += $4 }
    END { printf "%.1f %d", calls, syncs }' calls
}
declare -A callsOf=(
  [SmallFloor]="./small_floor small $smallShorter"
  [SmallDurableFloor]="./small_floor --durable small $smallShorter"
  [SmallPlim]="cd small && '$plim' '*.txt'"
  [SmallSed]="cd small && sed -i.BAK ${SedRules[*]@Q} ./*.txt"
)
if command -v strace > /dev/null; then
  echo "system calls per file and syncs in all, 10,000 files of 2 KB"
  printf '  %-16s %6s %6s %6s %6s\n' "" calls syncs calls syncs
  printf '  %-16s %13s %13s\n' "" "first run" "second run"
  for tool in SmallFloor SmallDurableFloor SmallPlim SmallSed; do
    MakeSmallFiles
    one=$(Calls "${callsOf[$tool]}")
    two=$(Calls "${callsOf[$tool]}")
    printf '  %-16s %6s %6s %6s %6s\n' "${label[${tool#Small}]}" $one $two
  done
  rm -rf small calls
else
  echo "system calls per file: not counted (needs strace)"
fi

# 160,000 tiny files of 32 bytes each (5 MB of the corpus): here what a
# run keeps for every file (the search's names, the record of the files
# rewritten and the backups made) counts, in time and in memory.  First
# with names of 11 bytes, then with names of 200 bytes, over fewer rounds
# (the backups' names reach 200 bytes too, the temporary copies' 216).
# Each takes some 1.4 GB of disk and 330,000 inodes while it runs; where
# the work directory has less room it is left out.
tinyFiles=160000
tinyBytes=32
MakeTinyFiles() {  # $1: what each name starts with
  rm -rf tiny && mkdir tiny
  head -c $((tinyFiles * tinyBytes)) corpus | (cd tiny && split -b $tinyBytes \
    -a 6 -d --additional-suffix=.txt - "$1")
  sync
}
RoomForTinyFiles() {
  local kib inodes free
  read -r kib inodes free < <(df --output=avail,itotal,iavail . | tail -n 1)
  # Btrfs counts no inodes, and has them as long as it has blocks.
  [ "$kib" -ge 1500000 ] && { [ "$inodes" = - ] || [ "$inodes" = 0 ] ||
    [ "$free" -ge 340000 ]; }
}
TinyFloor() { ./small_floor tiny "$tinyShorter"; }
TinyDurableFloor() { ./small_floor --durable tiny "$tinyShorter"; }
TinyPlim() { (cd tiny && "$plim" '*.txt'); }
TinyPlimNoSync() { (cd tiny && NoSync "$plim" '*.txt'); }
tinyTools=(TinyFloor TinyDurableFloor TinyPlim TinyPlimNoSync)
# Peak resident memory of plim over the tiny files, in KiB.
TinyPeak() {
  (cd tiny && /usr/bin/time -o ../peak -f %M "$plim" '*.txt' > /dev/null)
  cat peak
}
# Times a first and a second run of the floor and of plim over the tiny
# files named from $1, best of $2 interleaved rounds; then plim's peak
# memory on a first and a second run, beside what the names of the files
# and 64 bytes for each of them come to.
TinyRuns() {
  local prefix=$1 runs=$2 named=$3 round tool
  local -A first second
  for ((round = 0; round < runs; ++round)); do
    for tool in "${tinyTools[@]}"; do
      MakeTinyFiles "$prefix"
      first[$tool]+="$(Seconds $tool) "
      second[$tool]+="$(Seconds $tool) "
    done
  done
  echo "$tinyFiles files of $tinyBytes bytes, names of $named," \
    "best of $runs interleaved rounds (seconds)"
  RunsTable Tiny "${tinyTools[@]}"

  MakeTinyFiles "$prefix"
  local count names budget peak run
  read -r count names < <(find tiny -maxdepth 1 -name '*.txt' -printf '%f\n' |
    LC_ALL=C awk '{ ++n; bytes += length($0) } END { print n, bytes }')
  budget=$(((names + 64 * count + 1023) / 1024))
  echo "  peak resident memory of plim (KiB), against a budget of $budget:" \
    "the names' $names bytes and 64 bytes for each of the $count files"
  for run in first second; do
    peak=$(TinyPeak)
    printf '  %-12s %10s   %4s bytes a file   %s\n' "$run run" "$peak" \
      "$((peak * 1024 / count))" "$([ "$peak" -le "$budget" ] && echo pass || echo over)"
  done
  # What the program takes whatever the number of files: one file alone
  # in its directory.
  mkdir one && cp "tiny/${prefix}000000.txt" one
  (cd one && /usr/bin/time -o ../peak -f %M "$plim" '*.txt' > /dev/null)
  printf '  %-12s %10s\n' "one file" "$(cat peak)"
  rm -rf tiny one peak
}
if $quick; then
  echo "$tinyFiles tiny files: not measured (--quick)"
elif ! RoomForTinyFiles; then
  echo "$tinyFiles tiny files: not measured (needs 1.5 GB and 340,000 inodes free)"
else
  # The floor cuts as many of these as plim does: far fewer than of the
  # 2 KB pieces, as the CRs added outweigh the blanks squeezed out.
  MakeTinyFiles f
  (cd tiny && "$plim" '*.txt' > /dev/null)
  tinyShorter=$(ShorterPerMille tiny)
  echo "(the floor cuts $tinyShorter in 1000 tiny files, as many as plim does)"
  TinyRuns f "$rounds" "11 bytes"
  # 190 bytes, then six digits and ".txt".
  TinyRuns "$(printf '%0190d' 0 | tr 0 n)" $((rounds < 3 ? rounds : 3)) \
    "200 bytes"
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

FileSystemRuns
