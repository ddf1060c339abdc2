@ECHO OFF
REM DOOR.BAT: the door batch file of node 1 of a DOS BBS that runs inside
REM dosemu2. The BBS runs it when a caller opens ProDOOR. mirabend and
REM miraback are Linux programs; dosemu2 starts them with its UNIX command,
REM which runs only the programs listed in $_unix_exec (see dosemurc).
REM mira-in.sh changes into the node directory first, so that the flag
REM files land where this batch file looks for them.
REM
REM For node 2, replace NODE1 by NODE2, MIRABE1 by MIRABE2 and 01 by 02.
REM For RBBS the flag files carry no node number: MIRABE.GO, MIRABE.RET,
REM MIRABE.ERR (so every RBBS node needs a directory of its own). OPUS
REM node 0 and a Maximus board without multi-node operation use ER in
REM place of 01: MIRABEER.GO.
REM
REM UNIX runs the program itself, without a shell: it splits the line at
REM blanks, a word that starts with a quote runs to the matching quote and
REM loses the quotes, and backslashes stay. The quotes around the DOS path
REM only keep the line the same when it is typed at a shell. The line after
REM UNIX must fit a DOS command tail (126 bytes): the rest is cut off.
REM A program's exit status other than 0 gives ERRORLEVEL 192.
C:
CD \PCB\NODE1
IF EXIST MIRABE01.GO DEL MIRABE01.GO
IF EXIST MIRABE01.RET DEL MIRABE01.RET
IF EXIST MIRABE01.ERR DEL MIRABE01.ERR

REM The caller is on COM1, with CTS/RTS flow control.
UNIX /usr/local/bin/mira-in.sh /srv/bbs/c/PCB/NODE1 mirabend '-cC:\PCB\MIRABE1.CFG' CTS
IF EXIST MIRABE01.GO GOTO DOOR
IF EXIST MIRABE01.ERR GOTO FAILED
REM MIRABE01.RET: the caller goes back to the BBS.
GOTO BBS

:DOOR
REM PCBOARD.SYS is in C:\PCB\NODE1, the current directory. Start ProDOOR
REM as its own set-up says; here it lives in C:\PROD.
C:\PROD\PRODOOR
C:
CD \PCB\NODE1
UNIX /usr/local/bin/mira-in.sh /srv/bbs/c/PCB/NODE1 miraback '-cC:\PCB\MIRABE1.CFG'
GOTO BBS

:FAILED
ECHO The door could not be opened; the reason is in C:\PCB\NODE1\DALVIG1.LOG

:BBS
REM Back to the BBS: the rest is what the BBS expects of a door batch file.
