# What the tests of the control's windows share, sourced after wine_env.sh and
# quorvin_lib.sh. Set VORNAL_OCX and CONTROL_HOST_CLIENT.
: "${VORNAL_OCX:?}" "${CONTROL_HOST_CLIENT:?}"

# A fresh folder for test $1 with copies of the control and its host, the
# control registered there until the test ends: sets RUN and OCX (its Windows
# path). The host's output goes to HOST_OUT.
control_setup() {
  RUN="$WINE_TEST_ROOT/runs/$1"
  rm -rf "$RUN"
  mkdir -p "$RUN"
  cp "$VORNAL_OCX" "$RUN/VornalActiveX.ocx"
  cp "$CONTROL_HOST_CLIENT" "$RUN/control_host_client.exe"
  OCX=$(winepath -w "$RUN/VornalActiveX.ocx" 2>/dev/null)
  HOST_OUT="$WINE_TEST_ROOT/control_host_client.exe.out"
  trap control_cleanup EXIT
  timeout 60 wine regsvr32 /s "$OCX" || fail "regsvr32 exited $?"
}

# Stops what the test started (the host in WINE_PID, a process in EXTRA_PID)
# and unregisters the control.
control_cleanup() {
  [[ -z "${WINE_PID:-}" ]] || kill "$WINE_PID" 2>/dev/null || true
  [[ -z "${EXTRA_PID:-}" ]] || kill "$EXTRA_PID" 2>/dev/null || true
  timeout 60 wine regsvr32 /s /u "$OCX" >/dev/null 2>&1 || true
}

# Waits for the host that wine_start started to end and prints its output,
# which HOST_TEXT then holds.
control_host_done() {
  wine_wait_exit "$WINE_PID"
  WINE_PID=
  HOST_TEXT=$(tr -d '\r' <"$HOST_OUT")
  echo "$HOST_TEXT"
}

# Waits until the host that wine_start started in window mode is ready, and
# reads where its control is: CONTROL_RECT is "x y w h" on the screen.
control_host_ready() {
  for _ in $(seq 150); do
    grep -q '^READY' "$HOST_OUT" 2>/dev/null && break
    sleep 0.2
  done
  grep -q '^READY' "$HOST_OUT" || fail "the host did not get ready: $(cat "$HOST_OUT")"
  CONTROL_RECT=$(tr -d '\r' <"$HOST_OUT" | sed -n 's/^CONTROL //p')
}
