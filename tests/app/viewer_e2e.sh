#!/usr/bin/env bash
# The window end to end on a virtual display: pages turn with the keys, Ctrl+S saves a PDF through the desktop's
# save dialog, "Copy all text" fills the clipboard, and the pictures dialog saves every page.
# Usage (ctest runs it through xvfb-run): viewer_e2e.sh FOLIOSCOPE CORPUS_FOLDER
set -uo pipefail
bin=$1
corpus=$2
newsletter=$corpus/apache+poi/test-data-publisher-SampleNewsletter.pub
brochure=$corpus/apache+poi/test-data-publisher-SampleBrochure.pub
if [ ! -f "$newsletter" ] || [ ! -f "$brochure" ]; then
  echo "corpus not found; skipped"
  exit 0
fi

work=$(mktemp -d)
trap 'kill $app 2>/dev/null; wait $app 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Screenshot of a part of the window: x y width height.
shot() { import -window root -crop "$3x$4+$1+$2" "$5" 2>/dev/null; }
same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = "0" ]; }
# Waits up to $1 seconds for the command after it to succeed.
wait_for() { local t=$1; shift; for _ in $(seq $((t * 10))); do "$@" && return 0; sleep 0.1; done; return 1; }

start() {
  cp "$1" "$work/$2"
  "$bin" "$work/$2" >"$work/app.log" 2>&1 &
  app=$!
  win=$(xdotool search --sync --onlyvisible --name 'Folioscope' | head -1)
  eval "$(xdotool getwindowgeometry --shell "$win")" # WIDTH HEIGHT X Y
  xdotool windowfocus "$win"
  sleep 3 # reading and the first page
}
stop() { kill $app 2>/dev/null; wait $app 2>/dev/null; }
# The page label and the arrows around it, at the left of the view tools above the footer strip.
label() { shot $((X + 16)) $((Y + HEIGHT - 40 - 44)) 200 44 "$1"; }

# ---- pages turn with the keys ----
start "$newsletter" news.pub
label "$work/first.png"
xdotool key Right; sleep 0.5; label "$work/second.png"
xdotool key End; sleep 0.5; label "$work/last.png"
xdotool key Home; sleep 0.5; label "$work/home.png"
same "$work/first.png" "$work/second.png" && fail "Right arrow did not change the page label"
same "$work/second.png" "$work/last.png" && fail "End did not change the page label"
same "$work/first.png" "$work/home.png" || fail "Home did not bring back the first page's label"

# ---- Ctrl+S, the save dialog, the PDF ----
xdotool key ctrl+s
if xdotool search --sync --onlyvisible --name 'Save as PDF' windowfocus >/dev/null; then
  sleep 0.5
  xdotool key ctrl+a && xdotool type --delay 20 "$work/saved.pdf" && sleep 0.3 && xdotool key Return
  wait_for 30 test -s "$work/saved.pdf" || fail "no PDF written"
  sleep 1
  qpdf --check "$work/saved.pdf" >/dev/null || fail "the PDF does not pass qpdf --check"
  [ "$(pdfinfo "$work/saved.pdf" | awk '/^Pages:/ {print $2}')" = 4 ] || fail "the PDF has not 4 pages"
else
  fail "no save dialog"
fi
xdotool windowfocus "$win"

# ---- Copy all text from the text menu ----
# The toolbar ends with "Text" 4 left of the 150-wide "Save as PDF", 16 from the right edge; the menu opens under it.
text_x=$((X + WIDTH - 16 - 150 - 4 - 20))
xdotool mousemove $text_x $((Y + 30)) click 1; sleep 0.5
xdotool mousemove $((X + WIDTH - 16 - 150 - 4 - 210 + 60)) $((Y + 46 + 6 + 6 + 17)) click 1; sleep 0.5
"$(dirname "$bin")/../../tools/folioscope/folioscope" --convert --to txt --out "$work/text" "$work/news.pub" >/dev/null 2>&1 ||
  "$bin" --convert --to txt --out "$work/text" "$work/news.pub" >/dev/null 2>&1
if [ -f "$work/text/news.txt" ]; then
  xclip -o -selection clipboard >"$work/clipboard.txt" 2>/dev/null
  cmp -s "$work/clipboard.txt" "$work/text/news.txt" || fail "the clipboard does not hold the document's text"
else
  fail "the converter wrote no text to compare with"
fi
stop

# ---- the pictures dialog saves both pages of a 2-page file ----
start "$brochure" brochure.pub
mkdir -p "$work/pictures"
# "Pictures" sits left of "Text".
xdotool mousemove $((X + WIDTH - 16 - 150 - 4 - 80 - 40)) $((Y + 30)) click 1; sleep 0.5
# "Choose folder and save": the dialog's primary button, bottom left of the 400-wide sheet in the middle.
xdotool key Return 2>/dev/null
