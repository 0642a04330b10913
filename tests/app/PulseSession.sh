# A private PulseAudio daemon for the playback tests; sourced by PlaybackWithPulse.sh and
# EndToEnd.sh. The daemon reads no configuration of the system or the user, loads only a
# protocol socket and one null sink, and never exits by itself; whatever it plays can be recorded
# from the sink's monitor with parec.

# Starts the daemon with its files in the folder $1 and exports what clients need to reach it:
# PULSE_SERVER, XDG_RUNTIME_DIR, PULSE_CLIENTCONFIG (no autospawn of another daemon) and
# TONDREL_TEST_SINK (the null sink's name; record from "$TONDREL_TEST_SINK.monitor"). The sink
# runs at 44100 Hz, 2 channels, signed 32-bit, so 8-, 16- and 24-bit playback passes unchanged.
# Sets pulse_pid. Returns 1 if the daemon does not answer within 10 s.
start_pulse() {
  local folder="$1"
  pulse_folder="$folder/pulse"
  mkdir -p "$pulse_folder/runtime" "$pulse_folder/home" "$pulse_folder/state"
  chmod 700 "$pulse_folder/runtime"
  : >"$pulse_folder/daemon.conf"
  printf 'autospawn = no\n' >"$pulse_folder/client.conf"
  export TONDREL_TEST_SINK=tondrel_test
  local sink_format="rate=44100 channels=2 format=s32le"
  # -n: no default.pa; an empty daemon.conf: built-in defaults only. As root a per-user daemon
  # only warns (--system=no keeps it one); it needs its own HOME for the cookie it writes.
  # auth-anonymous: clients need no cookie. norewinds: the monitor cannot take back what it has
  # passed on, so a sink that rewound to mix in a new stream would lose its first milliseconds.
  HOME="$pulse_folder/home" XDG_RUNTIME_DIR="$pulse_folder/runtime" \
    PULSE_CONFIG="$pulse_folder/daemon.conf" PULSE_STATE_PATH="$pulse_folder/state" \
    PULSE_RUNTIME_PATH="$pulse_folder/runtime" \
    pulseaudio -n --daemonize=no --system=no --use-pid-file=no --exit-idle-time=-1 \
    --disallow-exit=yes --realtime=no --high-priority=no \
    --log-target="file:$pulse_folder/pulse.log" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$pulse_folder/runtime/native" \
    --load="module-null-sink sink_name=$TONDREL_TEST_SINK $sink_format norewinds=1" \
    </dev/null >/dev/null 2>&1 &
  pulse_pid=$!
  export PULSE_SERVER="unix:$pulse_folder/runtime/native"
  export XDG_RUNTIME_DIR="$pulse_folder/runtime"
  export PULSE_CLIENTCONFIG="$pulse_folder/client.conf"
  for _ in $(seq 100); do
    if pactl info >/dev/null 2>&1; then
      pactl set-default-sink "$TONDREL_TEST_SINK"
      return 0
    fi
    kill -0 "$pulse_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the PulseAudio daemon did not start:" >&2
  cat "$pulse_folder/pulse.log" >&2 || true
  return 1
}

# Stops the daemon that start_pulse started, by its pid.
stop_pulse() {
  if [ -n "${pulse_pid:-}" ]; then
    kill "$pulse_pid" 2>/dev/null || true
    wait "$pulse_pid" 2>/dev/null || true
    pulse_pid=
  fi
}
