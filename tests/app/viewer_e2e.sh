#!/usr/bin/env bash
# The window end to end on a virtual display (ctest starts it through xvfb-run): pages turn with the keys, Ctrl+F
# finds a word and Enter goes to its page, Ctrl+S saves a PDF through the desktop's save dialog, "Copy all text" fills
# the clipboard, Ctrl+P prints through the desktop's print dialog, and the pictures dialog saves every page of a
# two-page file.
# Usage: viewer_e2e.sh FOLIOSCOPE CORPUS_FOLDER
set -uo pipefail
bin=$1
corpus=${FOLIOSCOPE_CORPUS:-$2}
newsletter=$corpus/apache+poi/test-data-publisher-SampleNewsletter.pub
brochure=$corpus/apache+poi/test-data-publisher-SampleBrochure.pub
if [ ! -f "$newsletter" ] || [ ! -f "$brochure" ]; then
  echo "the corpus is not there: skipped"
  exit 0
fi

work=$(mktemp -d)
app=
trap '[ -n "$app" ] && kill $app 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data LC_ALL=C
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The window reads input once a frame: keys and buttons are held a moment so that a frame sees them down. What they
# change is waited for (see label_becomes and the like), so that a slow machine only makes the test slower.
press() { xdotool keydown "$@"; sleep 0.1; xdotool keyup "$@"; sleep 0.2; }
click() { xdotool mousemove "$1" "$2"; sleep 0.2; xdotool mousedown 1; sleep 0.1; xdotool mouseup 1; sleep 0.3; }
# Where nothing must change, the window is given this long to (wrongly) change it.
settle() { sleep 1.5; }
# Screenshot of part of the screen: x y width height file.
shot() { import -window root -crop "${3}x${4}+${1}+${2}" +repage "$5" 2>/dev/null; }
same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = "0" ]; }
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local tenths=$(($1 * 10))
  shift
  for _ in $(seq $tenths); do "$@" && return 0; sleep 0.1; done
  return 1
}
# Answers the desktop's dialog titled $1 with the path $2 (typed into its location field).
answer_dialog() {
  local dialog
  dialog=$(timeout 20 xdotool search --sync --onlyvisible --name "$1" | head -1)
  [ -n "$dialog" ] || return 1
  xdotool windowfocus "$dialog"; sleep 0.5
  xdotool key "$3"; xdotool type --delay 20 "$2"; sleep 0.3; xdotool key Return
}

start() {
  cp "$1" "$work/$2"
  # From the scratch folder, where "Print to File" writes.
  (cd "$work" && exec "$bin" "$work/$2" >>"$work/app.log" 2>&1) &
  app=$!
  win=$(timeout 60 xdotool search --sync --onlyvisible --name 'Folioscope' | head -1)
  [ -n "$win" ] || { fail "no window"; exit 1; }
  eval "$(xdotool getwindowgeometry --shell "$win")" # X Y WIDTH HEIGHT
  xdotool windowfocus "$win"
  # Reading, the thumbnails and the first page: the page view holds a white page, and the page label stays still.
  wait_for 60 page_shown || fail "no page on screen"
  wait_for 20 label_still || fail "the page label does not settle"
}
stop() { kill $app 2>/dev/null; wait $app 2>/dev/null; app=; }
# The page label with the arrows around it, at the left of the view tools (44 high, above the 40-high footer).
label() { shot $((X + 16)) $((Y + HEIGHT - 40 - 44)) 200 44 "$1"; }
# The page view, between the 60-high viewer bar, the 168-wide strip and the view tools.
page_view() { shot $((X + 168)) $((Y + 60)) $((WIDTH - 168)) $((HEIGHT - 60 - 44 - 40)) "$1"; }
# The toolbar ends at the right with the 150-wide "Save as PDF" 16 from the edge; "Text" and "Pictures" before it.
# The page view is mostly white: a page is on screen.
page_shown() {
  page_view "$work/view.png"
  [ "$(convert "$work/view.png" -fill black +opaque white -format '%[fx:mean>0.2]' info: 2>/dev/null)" = 1 ]
}
label_still() { label "$work/still-a.png"; sleep 0.5; label "$work/still-b.png"; same "$work/still-a.png" "$work/still-b.png"; }
label_is() { label "$1" && same "$1" "$2"; }
label_is_none_of() {
  local file=$1 other
  shift
  label "$file" || return 1
  for other in "$@"; do same "$file" "$other" && return 1; done
  return 0
}
# Waits until the page label is the one in $2, saving it as $1.
label_becomes() { wait_for 10 label_is "$1" "$2"; }
# Waits until the page label is none of $2..., saving it as $1.
label_leaves() { wait_for 10 label_is_none_of "$@"; }
view_still() { page_view "$1"; sleep 0.3; page_view "$1.again.png"; same "$1" "$1.again.png"; }
view_is_not() { page_view "$1" && ! same "$1" "$2"; }
text_button_x() { echo $((X + WIDTH - 16 - 150 - 4 - 34)); }
pictures_button_x() { echo $((X + WIDTH - 16 - 150 - 4 - 68 - 4 - 44)); }
bar_y() { echo $((Y + 30)); }

"$bin" --convert --to txt --out "$work/expected" "$newsletter" >/dev/null 2>&1
"$bin" --convert --to png --dpi 150 --out "$work/expected" "$brochure" >/dev/null 2>&1

# ---- pages turn with the keys ----
start "$newsletter" news.pub
label "$work/first.png"
press Right; label_leaves "$work/second.png" "$work/first.png" || fail "Right arrow left the page label as it was"
press End; label_leaves "$work/last.png" "$work/first.png" "$work/second.png" || fail "End left the page label as it was"
press Home; label_becomes "$work/home.png" "$work/first.png" || fail "Home did not bring back the first page's label"

# ---- Ctrl+F: "volume" is on pages 1 and 3 only; Enter goes from the first to page 3 ----
press Right; press Right
label_leaves "$work/third.png" "$work/first.png" "$work/second.png" || fail "two Right arrows did not reach page 3"
press Home; label_becomes "$work/home.png" "$work/first.png" || fail "Home did not bring back the first page"
press ctrl+f
xdotool type --delay 50 volume; settle
label "$work/found.png"
same "$work/first.png" "$work/found.png" || fail "typing turned away from the match on the page shown"
press Return; label_becomes "$work/found.png" "$work/third.png" || fail "Enter did not go to page 3"
press Right; settle; label "$work/found.png"
same "$work/third.png" "$work/found.png" || fail "Right arrow turned the page while the find field had the focus"
wait_for 10 view_still "$work/highlighted.png"
press Return; label_becomes "$work/found.png" "$work/first.png" || fail "Enter after the last match did not go round to page 1"
press shift+Return; label_becomes "$work/found.png" "$work/third.png" || fail "Shift+Enter did not go back to page 3"
press Escape
wait_for 10 view_is_not "$work/plain.png" "$work/highlighted.png" ||
  fail "the match was not highlighted, or Escape left it"
press Right; label_leaves "$work/found.png" "$work/third.png" || fail "Right arrow did not turn the page after Escape"
press Home; label_becomes "$work/home.png" "$work/first.png" || fail "Home did not bring back the first page"

# ---- Ctrl+S, the save dialog, the saved PDF ----
press ctrl+s
if answer_dialog 'Save as PDF' "$work/saved.pdf" ctrl+a; then
  wait_for 30 test -s "$work/saved.pdf" || fail "no PDF written"
  sleep 1
  qpdf --check "$work/saved.pdf" >/dev/null 2>&1 || fail "the PDF does not pass qpdf --check"
  [ "$(pdfinfo "$work/saved.pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')" = 4 ] || fail "the PDF has not 4 pages"
else
  fail "no save dialog"
fi
xdotool windowfocus "$win"; sleep 0.5

# ---- Copy all text, from the text menu that opens under "Text" ----
click "$(text_button_x)" "$(bar_y)"
click $((X + WIDTH - 16 - 150 - 4 - 210 + 60)) $((Y + 75))
clipboard_holds_text() {
  xclip -o -selection clipboard >"$work/clipboard.txt" 2>/dev/null &&
    cmp -s "$work/clipboard.txt" "$work/expected/test-data-publisher-SampleNewsletter.txt"
}
wait_for 10 clipboard_holds_text || fail "the clipboard does not hold the document's text"

# ---- Ctrl+P: a cancel in the print dialog ends the job; then "Print to File" prints every page ----
print_dialog() {
  local dialog
  dialog=$(timeout 20 xdotool search --sync --onlyvisible --name '^Print$' | head -1)
  [ -n "$dialog" ] || return 1
  xdotool windowfocus "$dialog"; sleep 0.5
}
xdotool windowfocus "$win"; sleep 0.3
press ctrl+p
if print_dialog; then
  xdotool key Escape; sleep 1
  xdotool windowfocus "$win"; sleep 0.3
  press ctrl+p # only shown again once the cancelled job has ended
  if print_dialog; then
    xdotool key Down; sleep 0.3; xdotool key Return # the first printer, "Print to File"
    wait_for 30 test -s "$work/output.pdf" || fail "nothing printed to the file"
    sleep 1
    [ "$(pdfinfo "$work/output.pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')" = 4 ] ||
      fail "the printed file has not 4 pages"
  else
    fail "no print dialog after a cancelled one"
  fi
else
  fail "no print dialog"
fi
kill -0 $app 2>/dev/null || fail "the window is gone after printing"
stop

# ---- the pictures dialog saves both pages of a two-page file ----
start "$brochure" brochure.pub
mkdir -p "$work/pictures"
click "$(pictures_button_x)" "$(bar_y)"
press Return # "Choose folder and save"
if answer_dialog 'Choose a folder for the pictures' "$work/pictures/" ctrl+l; then
  wait_for 30 test -s "$work/pictures/brochure-page-2.png" || fail "the pictures were not saved"
  sleep 1
  for n in 1 2; do
    got=$(identify -format '%w %h' "$work/pictures/brochure-page-$n.png" 2>/dev/null)
    want=$(identify -format '%w %h' "$work/expected/test-data-publisher-SampleBrochure-page-$n.png" 2>/dev/null)
    [ -n "$got" ] && [ "$got" = "$want" ] || fail "page $n is '$got' pixels, not '$want'"
  done
else
  fail "no folder dialog for the pictures"
fi
stop

[ $failures -eq 0 ] || { cat "$work/app.log" | grep -v Gtk-WARNING | tail -20; exit 1; }
echo "all passed"
