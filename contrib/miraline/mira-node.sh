#!/bin/sh
# mira-node.sh [NODE]: runs one call on a node whose BBS runs in dosemu2,
# with miraline owning the caller's line (docs/INSTALL.md, 5.2.1).
#
# Telnet callers: mira-telnet.socket starts this script per connection, the
# connection on standard input (MIRA_LINE=telnet:0, the default); without a
# NODE it takes the first free one of 1 to MIRA_NODES. A serial port with a
# modem: mira-serial@.service runs it with the node number and
# MIRA_LINE=/dev/ttyS0, MIRA_LINE_OPTIONS="--flow CTS --wait-carrier".
#
# The node's dosemu2 settings file (PCB/NODEn/DOSEMURC on the board's drive)
# names the helper's pseudo-terminal as COM1:
#   $_com1 = "/run/mira/node1/com1"
#   $_unix_exec = "/usr/local/bin/mira-in.sh"
# and its AUTOEXEC starts the BBS for one call (with the option its manual
# gives for a caller already connected); when the BBS ends, the batch file
# ends dosemu2 (EXITEMU), miraline hangs up and this script ends.
set -eu
MIRA_DRIVE_C=${MIRA_DRIVE_C:-/srv/bbs/c}
MIRA_NODES=${MIRA_NODES:-4}
MIRA_LINE=${MIRA_LINE:-telnet:0}
MIRA_LINE_OPTIONS=${MIRA_LINE_OPTIONS:-}
run=${MIRA_RUN_DIR:-/run/mira}
export MIRA_DRIVE_C

# A node is busy while its lock file is locked; the lock lives in the run
# directory, never on a board file (dosemu2 would wait on it).
take_node() {
  mkdir -p "$run/node$1"
  exec 9>"$run/node$1/lock"
  flock -n 9
}
if [ $# -ge 1 ]; then
  node=$1
  take_node "$node" || { echo "mira-node.sh: node $node is busy" >&2; exit 1; }
else
  node=1
  until take_node "$node"; do
    node=$((node + 1))
    if [ "$node" -gt "$MIRA_NODES" ]; then
      printf 'All lines are busy; please call again later.\r\n'
      exit 0
    fi
  done
fi

# MIRA_LINE_PORT: the COM port of PCBOARD.DAT line 52, for mirabend's MIRA_COMn.
MIRA_LINE_PORT=${MIRA_LINE_PORT:-1}
export MIRA_LINE_PORT
# shellcheck disable=SC2086 # the options are words
exec miraline $MIRA_LINE_OPTIONS --line "$MIRA_LINE" \
  --com "$run/node$node/com1" --claim "$run/node$node/claim" -- \
  dosemu -f "$MIRA_DRIVE_C/PCB/NODE$node/DOSEMURC" -dumb
