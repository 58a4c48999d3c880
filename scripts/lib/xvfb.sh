# Sourced by scripts that need an X display: start_xvfb starts Xvfb when DISPLAY is not set,
# exports DISPLAY and sets xvfb_pid (empty when a display was already there); the caller kills
# it when done.
xvfb_pid=""
start_xvfb() {
  [ -n "${DISPLAY:-}" ] && return 0
  local fifo dnum
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r dnum <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$dnum"
}
