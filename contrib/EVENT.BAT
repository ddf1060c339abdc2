@ECHO OFF
REM EVENT.BAT: the nightly event of a DOS BBS that runs inside dosemu2.
REM It refreshes the PCBoard users file and index from the BBS user file.
REM Any node's configuration file will do: they all name the same files.
REM mira-in.sh writes the output to C:\PCB\MIRACONV.LOG. UNIX splits its
REM line at blanks and keeps backslashes (no shell); the single quotes only
REM keep the line the same when it is typed at a shell.
UNIX /usr/local/bin/mira-in.sh /srv/bbs/c/PCB miraconv '-cC:\PCB\MIRABE1.CFG' MID
