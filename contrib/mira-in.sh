#!/bin/sh
# mira-in.sh DIR PROGRAM [ARG...]: runs PROGRAM in the host directory DIR.
# A DOS batch file inside dosemu2 starts mirabend, miraconv and miraback
# through this script (UNIX /usr/local/bin/mira-in.sh ...), so that each
# runs in the node's directory, where it leaves its flag files, and with the
# drive mapping of the board. List the script in dosemu2's $_unix_exec.
set -eu
# Files the programs create stay writable for the board's group (the other
# nodes' accounts; see INSTALL.md, accounts and file modes).
umask 002
dir=$1
shift
# The board's drive C:, the same directory dosemu2 has as C: ($_hdimage).
MIRA_DRIVE_C=${MIRA_DRIVE_C:-/srv/bbs/c}
export MIRA_DRIVE_C
cd "$dir"
case $1 in
  miraconv)
    # Plain output into a log: the nightly event has no one at the screen.
    exec "$@" >>"$MIRA_DRIVE_C/PCB/MIRACONV.LOG" 2>&1 ;;
  mirabend | miraback)
    # UNIX gives its program a pseudo-terminal of its own, shown on the DOS
    # screen, and passes the keys typed at the DOS console to it: that is
    # the bridge's console and local keyboard, so a sysop logged on
    # locally answers the bridge there. MIRA_CONSOLE=none turns the local
    # console off (a local logon then cannot answer and goes back to the
    # BBS); MIRA_CONSOLE=DEVICE shows it on another terminal.
    #
    # Under miraline (docs/INSTALL.md 5.2.1), the bridge borrows the caller's
    # line from the helper: while it runs, every key the caller types is its
    # own, and the line goes back to DOS when it ends. MIRA_LINE_PORT is the
    # COM port of PCBOARD.DAT line 52.
    if [ "$1" = mirabend ] && [ -n "${MIRA_LINE_CLAIM:-}" ]; then
      exec miraline claim --port "${MIRA_LINE_PORT:-1}" "$MIRA_LINE_CLAIM" -- "$@"
    fi
    exec "$@" ;;
  *)
    echo "mira-in.sh: not one of mirabend, miraconv, miraback: $1" >&2
    exit 2 ;;
esac
