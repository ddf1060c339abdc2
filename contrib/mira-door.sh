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
# The nodes, the BBS and the nightly event rewrite each other's files: new
# files are group-writable (see INSTALL.md, accounts and file modes).
umask 002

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
dir=$MIRA_DRIVE_C/PCB/NODE$node
# Every node runs in a directory of its own: the bridge leaves its flag
# files in the current directory, and on RBBS every node's are called
# MIRABE.GO, MIRABE.RET and MIRABE.ERR.
cd "$dir" || exit 1

# What to run when a call did not go as it should: miracheck reads the
# node's set-up the way the programs do and names what to mend.
check_hint() {
  echo "node $node: check the node with:" \
    "cd '$dir' && MIRA_DRIVE_C='$MIRA_DRIVE_C' miracheck '$config'" >&2
}

# The host path of an absolute DOS path, each name matched without regard
# to case as the programs match them (a missing name is kept as written).
host_path() {
  p=$1 drive=$MIRA_DEFAULT_DRIVE
  case $p in [A-Za-z]:*)
    drive=$(printf %s "$p" | cut -c1 | tr a-z A-Z)
    p=${p#??} ;;
  esac
  eval "out=\${MIRA_DRIVE_$drive:-}"
  [ -n "$out" ] || return 1
  for part in $(printf %s "$p" | tr '\\' ' '); do
    match=$(find "$out" -mindepth 1 -maxdepth 1 -iname "$part" 2>/dev/null | head -n 1)
    out=${match:-$out/$part}
  done
  printf '%s\n' "$out"
}
# The node's activity log (work directory, line 1 of the configuration
# file), and its size, to tell whether the bridge wrote to it.
cfg_file=$(host_path "${config#-c}") || cfg_file=
log_dos=
if [ -n "$cfg_file" ] && [ -f "$cfg_file" ]; then
  work=$(sed -n 1p "$cfg_file" | tr -d '\r')
  log_dos=${work%\\}\\Dalvig$node.LOG
fi
log_file() { [ -n "$log_dos" ] && host_path "$log_dos"; }
log_size() { { wc -c <"$(log_file)"; } 2>/dev/null || echo none; }

# The flag files carry the node tag that the bridge takes from the drop
# file: the node number in two digits on OPUS and Maximus (MIRABE01.GO),
# ER for OPUS node 0 and for a Maximus board without multi-node operation
# (MIRABEER.GO), none on RBBS (MIRABE.GO). Any flag file in this node's
# directory is this node's, whatever its tag. A usage error or a missing
# configuration file comes before the tag is known: MIRABE.ERR.
flag() {
  for f in MIRABE*."$1"; do
    [ -e "$f" ] && return 0
  done
  return 1
}
rm -f MIRABE*.GO MIRABE*.RET MIRABE*.ERR

size_before=$(log_size)
mirabend "$config" $flow
status=$?

if flag GO; then
  door
  miraback "$config"
elif flag RET; then
  : # the caller goes back to the BBS; nothing more to do
elif flag ERR; then
  if [ -z "$cfg_file" ] || [ ! -f "$cfg_file" ]; then
    echo "node $node: the door could not be opened: the configuration file" \
      "${config#-c} (${cfg_file:-on an unmapped drive}) is missing" >&2
  elif [ "$(log_size)" != "$size_before" ]; then
    echo "node $node: the door could not be opened; the reason is in $(log_file)" >&2
    exit 0
  else
    echo "node $node: the door could not be opened, before the bridge wrote" \
      "its activity log: the command line ($config $flow) or a file the" \
      "configuration names" >&2
  fi
  check_hint
  exit 1
else
  # mirabend did not run, or could not write its flag file here.
  echo "node $node: mirabend left no flag file in $dir (exit status $status):" \
    "it did not run, or this account ($(id -un)) cannot write there" >&2
  check_hint
  exit 1
fi
exit 0
