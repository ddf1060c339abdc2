#!/bin/sh
# mira-nightly.sh: the nightly event for a board whose BBS runs on Linux,
# or whose DOS BBS has no event of its own: refreshes the PCBoard users
# file and index from the BBS user file. From cron, after the BBS's own
# nightly maintenance:
#
#   5 4 * * *  /usr/local/bin/mira-nightly.sh
#
# miraconv MID refreshes the records in place. After deleting users, run
# miraconv UPDT by hand instead, with every node out of the door (see
# INSTALL.md).
set -eu
# Files the programs create stay writable for the board's group (the other
# nodes' accounts; see INSTALL.md, accounts and file modes).
umask 002
MIRA_DRIVE_C=${MIRA_DRIVE_C:-/srv/bbs/c}
export MIRA_DRIVE_C
cd "$MIRA_DRIVE_C/PCB"
# Any node's configuration file will do: they all name the same files.
# Output to a file is plain text, the progress written only now and then.
exec miraconv '-cC:\PCB\MIRABE1.CFG' MID >>"$MIRA_DRIVE_C/PCB/MIRACONV.LOG" 2>&1
