#!/usr/bin/env bash
# Converts the same folder of Publisher files to PDF with `folioscope --convert` and with LibreOffice Draw's headless
# converter, in the same run, and prints wall time and peak memory with the ratios.
#   bench/export/run.sh [FOLDER]     (default: $FOLIOSCOPE_CORPUS, else ../shared/corpus beside the checkout)
# Measures: one process per file (summed wall time, largest peak memory) and one run over the whole folder.
# Links in FOLDER are followed, so a folder of links measures a few files of a larger one (the posters, say).
# Each file's figures are printed on the error stream as they are measured.
# FOLIOSCOPE_BASELINE_BIN names a second build (an older one, say) measured in the same run, file by file right
# after the first, so that before and after are compared on the same machine state. Each LibreOffice run is given
# LO_TIMEOUT seconds (default 300) and counted when it reaches them.
# Installs libreoffice-draw-nogui from Debian when soffice is missing; this is a hand-run benchmark, not a test.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
folder=${1:-${FOLIOSCOPE_CORPUS:-$here/../shared/corpus}}
folder=$(cd "$folder" && pwd)
folioscope=${FOLIOSCOPE_BIN:-$here/build/release/tools/folioscope/folioscope}
baseline=${FOLIOSCOPE_BASELINE_BIN:-}
lo_timeout=${LO_TIMEOUT:-300}
export LC_ALL=C TZ=UTC

if [ ! -x "$folioscope" ]; then
  echo "bench: $folioscope is missing; build the release preset first" >&2
  exit 1
fi
if ! command -v soffice >/dev/null; then
  echo "bench: installing libreoffice-draw-nogui (once)" >&2
  if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends libreoffice-draw-nogui >&2
fi

scratch=$(mktemp -d /tmp/folio-bench-export.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mapfile -d '' files < <(find -L "$folder" -type f -iname '*.pub' -print0 | sort -z)
echo "bench: ${#files[@]} Publisher files under $folder" >&2

# Runs a command under /usr/bin/time -v; prints "seconds kilobytes".
measure() {
  local log="$scratch/time.log"
  /usr/bin/time -v -o "$log" "$@" >/dev/null 2>&1 || true
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log" |
    awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
  echo "$wall $rss"
}

lo_profile="file://$scratch/lo-profile"
# The first start of LibreOffice builds its profile; do it before measuring so that no side pays for it.
measure timeout "$lo_timeout" soffice --headless "-env:UserInstallation=$lo_profile" --convert-to pdf \
  --outdir "$scratch/warm" "${files[0]}" >/dev/null

fs_total=0; fs_peak=0; lo_total=0; lo_peak=0; base_total=0; base_peak=0; lo_timeouts=0
: > "$scratch/ratios"; : > "$scratch/memory"; : > "$scratch/base_ratios"
for file in "${files[@]}"; do
  read -r fs_wall rss < <(measure "$folioscope" --convert --overwrite --out "$scratch/fs-each" "$file")
  fs_total=$(awk "BEGIN {print $fs_total + $fs_wall}"); [ "$rss" -gt "$fs_peak" ] && fs_peak=$rss
  fs_rss=$rss
  if [ -n "$baseline" ]; then
    read -r base_wall rss < <(measure "$baseline" --convert --overwrite --out "$scratch/base-each" "$file")
    base_total=$(awk "BEGIN {print $base_total + $base_wall}"); [ "$rss" -gt "$base_peak" ] && base_peak=$rss
    awk "BEGIN {print $base_wall / ($fs_wall > 0.01 ? $fs_wall : 0.01)}" >> "$scratch/base_ratios"
  fi
  read -r lo_wall rss < <(measure timeout "$lo_timeout" soffice --headless "-env:UserInstallation=$lo_profile" \
    --convert-to pdf --outdir "$scratch/lo-each" "$file")
  lo_total=$(awk "BEGIN {print $lo_total + $lo_wall}"); [ "$rss" -gt "$lo_peak" ] && lo_peak=$rss
  awk "BEGIN {exit !($lo_wall >= $lo_timeout)}" && lo_timeouts=$((lo_timeouts + 1))
  awk "BEGIN {print $fs_rss / $rss}" >> "$scratch/memory"
  echo "bench: ${file#"$folder"/}: ${fs_wall} s ${fs_rss} KB, LibreOffice ${lo_wall} s ${rss} KB" >&2
  # /usr/bin/time reports hundredths of a second; a floor keeps a fast run from dividing by zero.
  awk "BEGIN {print $lo_wall / ($fs_wall > 0.01 ? $fs_wall : 0.01)}" >> "$scratch/ratios"
done
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
median_ratio=$(median "$scratch/ratios")
median_memory=$(median "$scratch/memory")

read -r fs_folder fs_folder_peak < <(measure "$folioscope" --convert --overwrite --out "$scratch/fs-all" "$folder")
if [ -n "$baseline" ]; then
  read -r base_folder base_folder_peak < <(measure "$baseline" --convert --overwrite --out "$scratch/base-all" \
    "$folder")
fi
read -r lo_folder lo_folder_peak < <(measure timeout "$((lo_timeout * 4))" soffice --headless \
  "-env:UserInstallation=$lo_profile" \
  --convert-to pdf --outdir "$scratch/lo-all" "${files[@]}")

fs_pdfs=$(find "$scratch/fs-all" -name '*.pdf' | wc -l)
lo_pdfs=$(find "$scratch/lo-all" -name '*.pdf' | wc -l)
printf '%-28s %12s %12s %10s\n' "" "folioscope" "LibreOffice" "ratio"
printf '%-28s %11.2fs %11.2fs %9.1fx\n' "per file, summed wall time" "$fs_total" "$lo_total" \
  "$(awk "BEGIN {print $lo_total / $fs_total}")"
printf '%-28s %12s %12s %9.1fx\n' "per file, median of ratios" "" "" "$median_ratio"
printf '%-28s %11.2fs %11.2fs %9.1fx\n' "whole folder, wall time" "$fs_folder" "$lo_folder" \
  "$(awk "BEGIN {print $lo_folder / $fs_folder}")"
printf '%-28s %10d KB %9d KB %9.2f\n' "peak memory, per file" "$fs_peak" "$lo_peak" \
  "$(awk "BEGIN {print $fs_peak / $lo_peak}")"
printf '%-28s %12s %12s %9.2f\n' "peak memory, median of ratios" "" "" "$median_memory"
printf '%-28s %10d KB %9d KB %9.2f\n' "peak memory, whole folder" "$fs_folder_peak" "$lo_folder_peak" \
  "$(awk "BEGIN {print $fs_folder_peak / $lo_folder_peak}")"
printf '%-28s %12d %12d\n' "PDFs written (folder run)" "$fs_pdfs" "$lo_pdfs"
if [ "$lo_timeouts" -gt 0 ]; then
  echo "LibreOffice reached the ${lo_timeout} s limit on $lo_timeouts files (counted at the limit)"
fi
if [ -n "$baseline" ]; then
  printf '%-28s %12s %12s %10s\n' "" "folioscope" "baseline" "ratio"
  printf '%-28s %11.2fs %11.2fs %9.2fx\n' "per file, summed wall time" "$fs_total" "$base_total" \
    "$(awk "BEGIN {print $base_total / $fs_total}")"
  printf '%-28s %12s %12s %9.2fx\n' "per file, median of ratios" "" "" "$(median "$scratch/base_ratios")"
  printf '%-28s %11.2fs %11.2fs %9.2fx\n' "whole folder, wall time" "$fs_folder" "$base_folder" \
    "$(awk "BEGIN {print $base_folder / $fs_folder}")"
  printf '%-28s %10d KB %9d KB\n' "peak memory, per file" "$fs_peak" "$base_peak"
  printf '%-28s %10d KB %9d KB\n' "peak memory, whole folder" "$fs_folder_peak" "$base_folder_peak"
fi
echo "targets: >= 20x per file, >= 5x over the folder, memory ratio <= 0.25"
echo "(bench/export/parser_floor.sh pairs the converter with libmspub's pub2raw on the same files)"
