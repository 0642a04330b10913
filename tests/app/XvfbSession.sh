# Helpers for driving the real program under Xvfb; sourced by EndToEnd.sh and Screenshot.sh.
# No window manager runs, so windows are found by name, focused with xdotool and clicked at
# coordinates taken from their geometry.

# Starts Xvfb on a display it picks itself and exports DISPLAY. $1: folder for its files.
start_xvfb() {
  local folder="$1"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$folder/display" \
    2>"$folder/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$folder/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$folder/display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$folder/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$(head -n 1 "$folder/display")"
}

# The regular expression that matches exactly the window title $1.
title_pattern() {
  printf '^%s$' "$(printf '%s' "$1" | sed 's/[][\\.*^$()+?{}|]/\\&/g')"
}

# Starts the program ($1), waits for its window titled $2 and sets window, window_x, window_y
# (the window's top-left corner on the screen) and client_x, client_y (the top-left corner of the
# client area below the menu bar, where the view panel starts).
start_program() {
  local program="$1" title="$2"
  QT_QPA_PLATFORM=xcb "$program" >"$work/program.log" 2>&1 &
  program_pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name "$(title_pattern "$title")" |
    head -n 1 || true)
  if [ -z "$window" ]; then
    echo "the window \"$title\" did not show" >&2
    return 1
  fi
  eval "$(xdotool getwindowgeometry --shell "$window")"
  window_x=$X
  window_y=$Y
  find_client_area
}

# Sets client_x and client_y. The view image sits 6 pixels in from the client area's corner, and
# its column 0 carries a second mark of the time grid (0x303030) at every row while no file is
# loaded; the first such pixel down the window's column 6 is the image's top row.
find_client_area() {
  local shot="$work/client-area.png" row
  for _ in $(seq 50); do
    import -window root "$shot"
    row=$(convert "$shot" -crop "1x${HEIGHT}+$((window_x + 6))+${window_y}" -depth 8 txt:- |
      awk -F'[,:]' '/#303030/ && row == "" { row = $2 } END { print row }')
    if [ -n "$row" ]; then
      client_x=$window_x
      client_y=$((window_y + row - 6))
      return 0
    fi
    sleep 0.1
  done
  echo "the view did not show in the window" >&2
  return 1
}

# Stops what start_xvfb and start_program started.
stop_session() {
  if [ -n "${program_pid:-}" ]; then kill "$program_pid" 2>/dev/null || true; fi
  if [ -n "${xvfb_pid:-}" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
}

# Clicks at ($1, $2) in the main window's client area.
click_in_window() {
  xdotool mousemove --sync $((client_x + $1)) $((client_y + $2)) click 1
}

# Waits for the dialog titled $1, types $2 into it and presses Enter (again, if the file name
# completer took the first one). Fails if the dialog stays open.
answer_file_dialog() {
  local title="$1" path="$2" dialog
  dialog=$(timeout 20 xdotool search --sync --onlyvisible --name "$(title_pattern "$title")" |
    head -n 1 || true)
  if [ -z "$dialog" ]; then
    echo "the dialog \"$title\" did not show" >&2
    return 1
  fi
  xdotool windowfocus --sync "$dialog"
  xdotool type --delay 10 "$path"
  for _ in 1 2 3; do
    xdotool key Return
    sleep 0.5
    xdotool search --onlyvisible --name "$(title_pattern "$title")" >/dev/null || return 0
  done
  echo "the dialog \"$title\" did not accept $path" >&2
  return 1
}

# Prints the colour of screen pixel ($2, $3) of the screenshot $1 as rrggbb.
pixel_at() {
  convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | grep -o '#[0-9A-Fa-f]\{6\}' | head -n 1 |
    tr -d '#' | tr 'A-F' 'a-f'
}
