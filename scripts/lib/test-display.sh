# Sourced by scripts/test-desktop and bench/desktop-startup: starts Xvfb (1920 × 1080) and
# openbox on a free display, exports DISPLAY and a quiet desktop environment, and stops both
# on exit.
start_test_display() {
  local n display=""
  for n in $(seq 90 160); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      display=":$n"
      break
    fi
  done
  [ -n "$display" ] || { echo "no free X display" >&2; return 1; }
  test_display_pids=()
  trap stop_test_display EXIT
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  test_display_pids+=($!)
  for _ in $(seq 1 100); do
    xwininfo -root -display "$display" >/dev/null 2>&1 && break
    sleep 0.05
  done
  DISPLAY=$display openbox >/dev/null 2>&1 &
  test_display_pids+=($!)
  sleep 0.5
  export DISPLAY=$display
  export GSETTINGS_BACKEND=memory
  export NO_AT_BRIDGE=1
  unset WAYLAND_DISPLAY
}

stop_test_display() {
  local i
  for ((i = ${#test_display_pids[@]} - 1; i >= 0; i--)); do
    kill "${test_display_pids[i]}" 2>/dev/null || true
    wait "${test_display_pids[i]}" 2>/dev/null || true
  done
}
