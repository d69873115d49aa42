#!/usr/bin/env bash
# Runs a Windows test program under Wine with a private, quiet prefix. With KESTRUNE_XVFB set the
# program opens windows: it runs on a display of its own (Xvfb), in a prefix of its own.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ -n "${KESTRUNE_XVFB:-}" ] && [ -z "${KESTRUNE_ON_XVFB:-}" ]; then
  export KESTRUNE_ON_XVFB=1
  export KESTRUNE_WINEPREFIX="${KESTRUNE_WINEPREFIX:-${TMPDIR:-/tmp}/kestrune-wine-gui-$(id -u)}"
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
export WINEPREFIX="${KESTRUNE_WINEPREFIX:-${TMPDIR:-/tmp}/kestrune-wine-$(id -u)}"
# Tests run side by side: the first to come makes the prefix while the others wait for it. The
# lock is closed in what wineboot starts (-o): Wine's services outlive it and would hold it.
flock -o "$WINEPREFIX.lock" sh -c '[ -d "$WINEPREFIX" ] || wineboot --init >/dev/null 2>&1' || true
# The first program of a Wine session starts its services, which keep that program's stderr open
# until the session ends: a test that came first "ran" until the last test ended. Where stderr is
# not a terminal it goes through a file, shown when the program has ended.
[ -t 2 ] && exec wine "$@"
errors="$(mktemp)"
wine "$@" 2>"$errors"
status=$?
cat "$errors" >&2
rm -f "$errors"
exit "$status"
