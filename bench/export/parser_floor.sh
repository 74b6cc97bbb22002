#!/usr/bin/env bash
# Pairs `folioscope --convert` with libmspub's own pub2raw reading the same file, start to exit: the parse is the
# floor of a conversion. For each file, rounds of (PDF, 150 dpi PNG, pub2raw) run in turn, so that a drifting
# machine slows all three alike; prints the median wall times, the median CPU times (user + system, all threads)
# and the median of the per-round wall ratios.
#   bench/export/parser_floor.sh [ROUNDS] [FILE...]
# Default files: three publications of the shared corpus ($FOLIOSCOPE_CORPUS, else ../shared/corpus beside the
# checkout); default rounds: 9. FOLIOSCOPE_BASELINE_BIN names a second build (an older one, say) whose PDF and PNG
# runs join each round, so that before and after are paired with the same pub2raw runs. Needs pub2raw
# (libmspub-tools); this is a hand-run benchmark, not a test.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
folioscope=${FOLIOSCOPE_BIN:-$here/build/release/tools/folioscope/folioscope}
baseline=${FOLIOSCOPE_BASELINE_BIN:-}
rounds=${1:-9}
shift || true
corpus=${FOLIOSCOPE_CORPUS:-$here/../shared/corpus}
if [ $# -gt 0 ]; then
  files=("$@")
else
  files=("$corpus/digitallinguistics+styles/brochure.pub"
    "$corpus/fosnola+libmspub-test/testset-12.0-REG-TXT1-pub97-to-pub2007-with-pub2007.pub"
    "$corpus/apache+poi/test-data-publisher-SampleBrochure.pub")
fi
export LC_ALL=C TZ=UTC

if [ ! -x "$folioscope" ]; then
  echo "bench: $folioscope is missing; build the release preset first" >&2
  exit 1
fi
if ! command -v pub2raw >/dev/null; then
  echo "bench: pub2raw is missing (apt-get install libmspub-tools)" >&2
  exit 1
fi

scratch=$(mktemp -d /tmp/folio-bench-floor.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# Runs a command once; prints "wall_seconds cpu_seconds".
measure() {
  local log="$scratch/time.log" start end
  start=$(date +%s%N)
  /usr/bin/time -f '%U %S' -o "$log" "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  awk -v wall="$(((end - start) / 1000))" '{ printf "%.6f %.2f\n", wall / 1e6, $1 + $2 }' "$log"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-44s %9s %9s %9s %8s %8s %8s %8s %8s\n' "file (median of $rounds rounds)" "pdf s" "png s" "pub2raw s" \
  "pdf/raw" "png/raw" "pdf cpu" "png cpu" "raw cpu"
for file in "${files[@]}"; do
  [ -f "$file" ] || { echo "bench: $file is missing" >&2; continue; }
  for kind in pdf png raw pdf_ratio png_ratio base_pdf base_png base_pdf_ratio base_png_ratio pdf_cpu png_cpu raw_cpu \
    base_pdf_cpu base_png_cpu; do
    : > "$scratch/$kind"
  done
  # One round first, not counted: it brings the files and libraries into the page cache.
  measure "$folioscope" --convert --overwrite --out "$scratch/out" "$file" >/dev/null
  for ((round = 0; round < rounds; ++round)); do
    read -r pdf cpu < <(measure "$folioscope" --convert --overwrite --out "$scratch/out" "$file")
    echo "$cpu" >> "$scratch/pdf_cpu"
    read -r png cpu < <(measure "$folioscope" --convert --to png --dpi 150 --out "$scratch/out" "$file")
    echo "$cpu" >> "$scratch/png_cpu"
    read -r raw cpu < <(measure pub2raw "$file")
    echo "$cpu" >> "$scratch/raw_cpu"
    echo "$pdf" >> "$scratch/pdf"; echo "$png" >> "$scratch/png"; echo "$raw" >> "$scratch/raw"
    awk "BEGIN { print $pdf / $raw }" >> "$scratch/pdf_ratio"
    awk "BEGIN { print $png / $raw }" >> "$scratch/png_ratio"
    if [ -n "$baseline" ]; then
      read -r pdf cpu < <(measure "$baseline" --convert --overwrite --out "$scratch/out" "$file")
      echo "$cpu" >> "$scratch/base_pdf_cpu"
      read -r png cpu < <(measure "$baseline" --convert --to png --dpi 150 --out "$scratch/out" "$file")
      echo "$cpu" >> "$scratch/base_png_cpu"
      echo "$pdf" >> "$scratch/base_pdf"; echo "$png" >> "$scratch/base_png"
      awk "BEGIN { print $pdf / $raw }" >> "$scratch/base_pdf_ratio"
      awk "BEGIN { print $png / $raw }" >> "$scratch/base_png_ratio"
    fi
  done
  name=$(basename "$file")
  printf '%-44s %9.3f %9.3f %9.3f %7.1fx %7.1fx %8.2f %8.2f %8.2f\n' "${name:0:44}" "$(median < "$scratch/pdf")" \
    "$(median < "$scratch/png")" "$(median < "$scratch/raw")" "$(median < "$scratch/pdf_ratio")" \
    "$(median < "$scratch/png_ratio")" "$(median < "$scratch/pdf_cpu")" "$(median < "$scratch/png_cpu")" \
    "$(median < "$scratch/raw_cpu")"
  if [ -n "$baseline" ]; then
    printf '%-44s %9.3f %9.3f %9s %7.1fx %7.1fx %8.2f %8.2f\n' "  baseline" "$(median < "$scratch/base_pdf")" \
      "$(median < "$scratch/base_png")" "" "$(median < "$scratch/base_pdf_ratio")" \
      "$(median < "$scratch/base_png_ratio")" "$(median < "$scratch/base_pdf_cpu")" \
      "$(median < "$scratch/base_png_cpu")"
  fi
done
echo "targets: PDF at most 3x pub2raw's time, 150 dpi PNG at most 5x"
