@ECHO OFF
REM EVENT.BAT: the nightly event of a DOS BBS that runs inside dosemu2.
REM It refreshes the PCBoard users file and index from the BBS user file.
REM Any node's configuration file will do: they all name the same files.
REM mira-in.sh writes the output to C:\PCB\MIRACONV.LOG. UNIX hands its
REM command line to /bin/sh -c: the single quotes keep the backslashes.
UNIX /usr/local/bin/mira-in.sh /srv/bbs/c/PCB miraconv '-cC:\PCB\MIRABE1.CFG' MID
