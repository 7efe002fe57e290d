#!/usr/bin/env bash
# Runs one test program of the sanitizer tree (ctest's command for each suite there).
# LeakSanitizer stops every thread at exit to look for leaks; its stop-the-world tracer
# can itself crash there ("Tracer caught signal 11", a fault of the sanitizer runtime
# when a thread's dynamic TLS changes under it), and the process then fails although
# its cases passed and no leak was looked at. On that signature alone the program runs
# once more, and if the tracer crashes again, once without the leak check, saying so:
# the cases must still pass, and AddressSanitizer and UBSan stay on.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
tracer_crashed() {
  grep -q "Tracer caught signal" "$out" && grep -q "LeakSanitizer has encountered a fatal error" "$out"
}
for attempt in 1 2; do
  rc=0
  "$@" >"$out" 2>&1 || rc=$?
  cat "$out"
  [ $rc -eq 0 ] && exit 0
  tracer_crashed || exit $rc
  echo "sanitized-test: the leak checker's tracer crashed at exit (attempt $attempt)" >&2
done
echo "sanitized-test: running the cases once more without the leak check" >&2
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" exec "$@"
