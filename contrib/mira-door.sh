#!/bin/sh
# mira-door.sh NODE: the door script of one node for a BBS that runs on
# Linux. The BBS runs it when a caller opens ProDOOR. It runs mirabend,
# tests the flag file mirabend left, runs the door under dosemu2 and then
# miraback.
#
# The script ignores SIGHUP: when the caller hangs up during the door, the
# line (or the BBS) sends SIGHUP to the whole process group, and miraback
# must still run to carry the call back into the BBS's files and free the
# node. mirabend sets its own SIGHUP handler, so it still notices a hang-up.
set -u
trap '' HUP

node=${1:?usage: mira-door.sh NODE}

# --- settings of the board ----------------------------------------------
# The board's drive C:. The DOS paths in the configuration files and in
# PCBOARD.DAT are on this drive; paths beginning with a backslash too.
MIRA_DRIVE_C=${MIRA_DRIVE_C:-/srv/bbs/c}
MIRA_DEFAULT_DRIVE=C
# The node's COM port, as line 52 of its PCBOARD.DAT names it, and the
# caller's line behind it: a serial port (/dev/ttyS0, /dev/ttyUSB0), or,
# when the BBS hands the caller's connection over on standard input and
# output, telnet:0 (a telnet connection) or fd:0 (a plain one).
port=$node
line=${MIRA_LINE:-/dev/ttyS$((port - 1))}
# Flow control for mirabend: CTS, XON, CTS/XON, or empty for none.
flow=CTS
# The door, run in the node's directory, where PCBOARD.SYS is.
door() {
  dosemu -t -f "$MIRA_DRIVE_C/PCB/NODE$node/DOSEMURC" -E 'C:\PROD\PRODOOR'
}
# -------------------------------------------------------------------------

export MIRA_DRIVE_C MIRA_DEFAULT_DRIVE
export "MIRA_COM$port=$line"
case $line in
  telnet:* | fd:*)
    # The caller is on standard input and output; the sysop has no screen.
    MIRA_CONSOLE=none
    export MIRA_CONSOLE ;;
esac

config="-cC:\\PCB\\MIRABE$node.CFG"
# Every node runs in a directory of its own: the bridge leaves its flag
# files in the current directory, and on RBBS every node's are called
# MIRABE.GO, MIRABE.RET and MIRABE.ERR.
cd "$MIRA_DRIVE_C/PCB/NODE$node" || exit 1

# The flag files carry the node tag that the bridge takes from the drop
# file: the node number in two digits on OPUS and Maximus (MIRABE01.GO),
# ER for OPUS node 0 and for a Maximus board without multi-node operation
# (MIRABEER.GO), none on RBBS (MIRABE.GO). Any flag file in this node's
# directory is this node's, whatever its tag.
flag() {
  for f in MIRABE*."$1"; do
    [ -e "$f" ] && return 0
  done
  return 1
}
rm -f MIRABE*.GO MIRABE*.RET MIRABE*.ERR

mirabend "$config" $flow

if flag GO; then
  door
  miraback "$config"
elif flag ERR; then
  echo "node $node: the door could not be opened; see DALVIG$node.LOG" >&2
fi
# .RET: the caller goes back to the BBS; nothing more to do.
exit 0
