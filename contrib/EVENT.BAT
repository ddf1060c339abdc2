@ECHO OFF
REM EVENT.BAT: the nightly event of a DOS BBS that runs inside dosemu2.
REM It refreshes the PCBoard users file and index from the BBS user file.
REM Any node's configuration file will do: they all name the same files.
REM mira-in.sh writes the output to C:\PCB\MIRACONV.LOG.
UNIX /usr/local/bin/mira-in.sh /srv/bbs/c/PCB miraconv -cC:\PCB\MIRABE1.CFG MID
