#!/usr/bin/env bash
# Sets the cost a folder run guesses for each Publisher file (bench_batch_cost) beside what converting that file alone
# to PDF takes: peak resident memory and CPU (user + system), one process and one job a file, the median of ROUNDS
# runs. The peak of the smallest file is the process's own floor; "over" is the peak above it, which is what the
# memory guess stands for; the work guess stands for the CPU. One line a file, largest memory guess first; the files
# of a folder (default: the shared corpus).
#   bench/export/cost_guesses.sh [ROUNDS] [FOLDER]
# FOLIOSCOPE_BIN and BENCH_BATCH_COST name other builds. A hand-run benchmark, not a test.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
folioscope=${FOLIOSCOPE_BIN:-$here/build/release/tools/folioscope/folioscope}
weigh=${BENCH_BATCH_COST:-$here/build/release/bench/export/bench_batch_cost}
rounds=${1:-3}
folder=${2:-${FOLIOSCOPE_CORPUS:-$here/../shared/corpus}}
export LC_ALL=C TZ=UTC
scratch=$(mktemp -d /tmp/folio-bench-guess.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export XDG_CACHE_HOME=$scratch/cache

mapfile -d '' files < <(find -L "$folder" -type f -iname '*.pub' -print0 | sort -z)
"$folioscope" --convert --overwrite --jobs 1 --out "$scratch/out" "${files[0]}" >/dev/null 2>&1 || true

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# "peak_kb cpu_seconds" of one file, medians over the rounds.
measure() {
  local peaks=() cpus=()
  for _ in $(seq "$rounds"); do
    rm -rf "$scratch/out"
    /usr/bin/time -f '%M %U %S' -o "$scratch/t" "$folioscope" --convert --overwrite --jobs 1 --out "$scratch/out" \
      "$1" >/dev/null 2>&1 || true
    read -r kb user sys < <(tail -1 "$scratch/t")
    peaks+=("$kb")
    cpus+=("$(echo "$user + $sys" | bc)")
  done
  echo "$(printf '%s\n' "${peaks[@]}" | median) $(printf '%s\n' "${cpus[@]}" | median)"
}

"$weigh" "${files[@]}" >"$scratch/guesses"
while read -r memory work _ path; do
  echo "$memory $work $(measure "$path") ${path#"$folder"/}"
done <"$scratch/guesses" >"$scratch/table"
floor=$(awk 'NR == 1 || $3 < min { min = $3 } END { print min }' "$scratch/table")
printf '%10s %10s %10s %10s %6s  %s\n' "memory KiB" "work KiB" "peak KiB" "over KiB" "CPU s" "file"
sort -k1,1nr "$scratch/table" | while read -r memory work peak cpu name; do
  printf '%10d %10d %10d %10d %6.2f  %s\n' "$memory" "$work" "$peak" "$((peak - floor))" "$cpu" "$name"
done
echo "floor (lowest peak): $floor KiB"
