#!/usr/bin/env bash
# Runs a command (a test run) with TMPDIR on a folder of its own in a RAM file system
# (/dev/shm) when there is one with room, and removes the folder afterwards. The tests
# make their scratch folders under TMPDIR and write, rename and delete many small files
# there (settings files saved key by key, projects, renders): on a journaling disk file
# system that is most of the tests' system time, on tmpfs a small part of it. The folder
# is open to every user as /tmp is (a test runs the program as another user). Without
# /dev/shm, or with less free room than QOR_TEST_TMP_MIN_MB (default 4096), TMPDIR is
# left as it is. Usage: scripts/with-test-tmpdir.sh COMMAND...
set -uo pipefail
min_mb="${QOR_TEST_TMP_MIN_MB:-4096}"
shm=/dev/shm
free_mb=0
if [ -d "$shm" ] && [ -w "$shm" ]; then
  free_mb=$(df -Pm "$shm" 2>/dev/null | awk 'NR == 2 { print $4 }')
fi
if [ "${free_mb:-0}" -lt "$min_mb" ]; then
  exec "$@"
fi
dir=$(mktemp -d "$shm/qor-tests.XXXXXX") || exec "$@"
chmod 1777 "$dir"
rc=0
TMPDIR="$dir" "$@" || rc=$?
chmod -R u+rwx "$dir" 2>/dev/null
rm -rf "$dir"
exit $rc
