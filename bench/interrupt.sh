#!/usr/bin/env bash
# How soon plim ends after Ctrl-C: the time from the SIGINT to its exit,
# with the files in hand put back, at moments of a batch of 4,096 small
# files (of 20,000) and of one large file.
#
#   bench/interrupt.sh PLIM_STEPPER [ROUNDS] [LARGE_MIB]
#
# PLIM_STEPPER is the test build's tests/plim_stepper, which holds the run
# at a named file operation until told to go on: the SIGINT comes there.
# Each moment is measured ROUNDS times (default 5); min, median and max in
# seconds.  The large file is LARGE_MIB MiB (default 1024).  The files live
# in a temporary directory under $TMPDIR, which should be on a disk, not
# tmpfs (a loop image will do: bench/README.md).
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 PLIM_STEPPER [ROUNDS] [LARGE_MIB]" >&2; exit 2; }
stepper=$(realpath "$1")
rounds=${2:-5}
largeMib=${3:-1024}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

find /usr/include -type f -name '*.h' -print0 | sort -z |
  xargs -0 cat 2>/dev/null | tr -d '\0' > corpus
MakeSmallFiles() {
  rm -rf files && mkdir files
  head -c 40000000 corpus | (cd files && split -b 2000 -a 5 -d \
    --additional-suffix=.txt - f)
  sync
}
MakeLargeFile() {
  rm -rf files && mkdir files
  while [ "$(stat -c %s corpus)" -lt $((largeMib << 20)) ]; do
    cat corpus corpus > twice && mv twice corpus
  done
  head -c $((largeMib << 20)) corpus > files/big.txt
  sync
}

# Runs the stepper held at $1 over the files, interrupts it there and
# prints the seconds from the SIGINT to its exit.
TimeTheInterrupt() {
  coproc held (cd files && exec "$stepper" --batch=4096 "$1" '*.txt' \
    2>&1 >/dev/null)
  local pid=$held_PID line
  IFS= read -r line <&"${held[0]}" || { echo "never held at $1" >&2; exit 1; }
  local start=$EPOCHREALTIME
  kill -INT "$pid"
  echo >&"${held[1]}"
  wait "$pid" || true
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

Summary() {
  sort -g | awk '{ t[NR] = $1 } END {
    printf "%8.3f %8.3f %8.3f\n", t[1], t[int((NR + 1) / 2)], t[NR] }'
}

echo "seconds from SIGINT to exit: min, median, max of $rounds"
declare -A small=(
  ["copies half made"]="OpenForUpdate f02000.txt"
  ["copies on the disk"]="Sync#1"
  ["rewrites half done"]="Truncate f02000.txt"
  ["rewrites all done"]="Truncate f04095.txt"
  ["commits half done"]="Rename f02000.BAK"
  ["the next batch's copies, the first landing"]="OpenForUpdate f06000.txt"
)
for moment in "copies half made" "copies on the disk" "rewrites half done" \
              "rewrites all done" "commits half done" \
              "the next batch's copies, the first landing"; do
  times=()
  for ((round = 0; round < rounds; ++round)); do
    MakeSmallFiles
    times+=("$(TimeTheInterrupt "${small[$moment]}")")
  done
  printf '  20,000 files, %-45s %s\n' "$moment" \
    "$(printf '%s\n' "${times[@]}" | Summary)"
done

# In 64 MiB steps a large file is copied; in chunks of 128 KiB rewritten.
steps=$((largeMib / 64))
chunks=$((largeMib * 8))
declare -A large=(
  ["its copy half made"]="CopyRange#$((steps / 2))"
  ["half rewritten"]="WriteAt big.txt#$((chunks / 2))"
  ["all but rewritten"]="WriteAt big.txt#$((chunks - 8))"
)
for moment in "its copy half made" "half rewritten" "all but rewritten"; do
  times=()
  for ((round = 0; round < rounds; ++round)); do
    MakeLargeFile
    times+=("$(TimeTheInterrupt "${large[$moment]}")")
  done
  printf '  %d MiB, %-50s %s\n' "$largeMib" "$moment" \
    "$(printf '%s\n' "${times[@]}" | Summary)"
done
