#!/usr/bin/env bash
# Converts a folder in the window, twice, on the display this runs on (the test starts it under xvfb-run).
# Usage: batch_window.sh FOLIOSCOPE FOLDER SCREENSHOTS EXPECTED_PDFS
# Each round opens the window on the folder, presses the main button ("Convert N files to PDF"), waits until the
# round's PDFs are all there, takes a screenshot and closes the window. Prints what it saw; exits non-zero on a
# step that failed.
set -euo pipefail
bin=$1 folder=$2 shots=$3 expected=$4
export XDG_CONFIG_HOME="$shots/config" GSETTINGS_BACKEND=memory
mkdir -p "$shots"

round() {
  local name=$1 want=$2
  "$bin" --theme light "$folder" 2>"$shots/$name-stderr.txt" &
  local pid=$!
  local window
  window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Folioscope' | head -1)
  sleep 1
  import -window root "$shots/$name-before.png"
  # The main button sits at the right end of the bar along the top (60 high).
  xdotool mousemove --window "$window" 1130 30 click 1
  local count=0
  for _ in $(seq 1 600); do
    count=$(find "$folder" -name '*.pdf' | wc -l)
    [ "$count" -ge "$want" ] && break
    sleep 0.2
  done
  sleep 1
  import -window root "$shots/$name-after.png"
  kill "$pid"
  wait "$pid" || true
  echo "$name: $count PDFs"
  [ "$count" -eq "$want" ]
}

round first "$expected"
round second $((expected * 2))
find "$folder" -name '*.pdf' -print0 | sort -z | while IFS= read -r -d '' pdf; do
  qpdf --check "$pdf" >/dev/null || { echo "qpdf --check failed: $pdf"; exit 1; }
  echo "checked: ${pdf#$folder/}"
done
