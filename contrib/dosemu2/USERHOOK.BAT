@ECHO OFF
REM USERHOOK.BAT: dosemu2 runs C:\USERHOOK.BAT when it starts. Drives of
REM the board besides C: are redirected here; each must be the directory
REM that the MIRA_DRIVE_X of its letter names for mirabend, miraconv and
REM miraback, e.g. MIRA_DRIVE_D=/srv/bbs/d for:
REM   LREDIR2 D: \\LINUX\FS/srv/bbs/d
REM Files on redirected drives are host files: a DOS program's record
REM locks on them are host locks, which mirabend, miraback and miraconv
REM see and honour. Sharing modes (deny-all opens) are not: a DOS program's
REM stay inside dosemu2, and the host programs' never reach it.
REM
REM Then start the BBS of node 1 as its own set-up says, with DOOR.BAT as
REM its door batch file for ProDOOR.
