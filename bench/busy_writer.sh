#!/usr/bin/env bash
# What plim's way of syncing costs beside another program that writes to
# the same file system without pause, against syncing each file by itself:
# a sync of the whole file system (Linux's syncfs) also writes what the
# other program left in memory, a sync of each file does not.
#
#   bench/busy_writer.sh PLIM OTHER_PLIM [ROUNDS]
#
# PLIM and OTHER_PLIM are two builds to compare, say build/plim (syncfs)
# and the portable build's (-DPLIM_PORTABLE_POSIX=ON: fsync of each file
# and of the directory).  Each runs over 1,000 files of 2 KB, alone and
# beside `dd` writing a 1 GiB file over and over; the best of ROUNDS
# (default 5) interleaved rounds.  The files live in a temporary directory
# on the file system of $TMPDIR, which should be a disk's, not tmpfs (a
# loop image will do: bench/README.md).
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: $0 PLIM OTHER_PLIM [ROUNDS]" >&2; exit 2; }
plims=("$(realpath "$1")" "$(realpath "$2")")
rounds=${3:-5}
work=$(mktemp -d)
writer=
trap '[ -z "$writer" ] || kill "$writer" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

find /usr/include -type f -name '*.h' -print0 | sort -z |
  xargs -0 cat 2>/dev/null | tr -d '\0' > headers
head -c 2000000 headers > corpus
MakeFiles() {
  rm -rf files && mkdir files
  (cd files && split -b 2000 -a 4 -d --additional-suffix=.txt - f < ../corpus)
  sync
}
Seconds() {
  local start=$EPOCHREALTIME
  (cd files && "$1" '*.txt' > /dev/null)
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f\n", b - a }'
}
Best() { tr ' ' '\n' <<< "$1" | grep . | sort -g | head -n 1; }

declare -A times
for load in alone busy; do
  if [ $load = busy ]; then
    while :; do
      dd if=/dev/zero of=busy bs=1M count=1024 conv=notrunc status=none
    done &
    writer=$!
    sleep 5  # until the other program has filled what memory allows
  fi
  for ((round = 0; round < rounds; ++round)); do
    for i in 0 1; do
      MakeFiles
      times[$load$i]+="$(Seconds "${plims[$i]}") "
    done
  done
done
kill "$writer"
wait "$writer" 2> /dev/null || true
writer=

echo "1,000 files of 2 KB, best of $rounds interleaved rounds (seconds)"
printf '  %-40s %8s %8s\n' "" alone busy
for i in 0 1; do
  printf '  %-40s %8s %8s\n' "${plims[$i]}" "$(Best "${times[alone$i]}")" \
    "$(Best "${times[busy$i]}")"
done
