@ECHO OFF
REM YEAR FILE: prints the year of FILE, or what Kalvex says of it instead.
REM It prints nothing of its own about the file: where DOS cannot run
REM KALVEX, the ERRORLEVEL an earlier program left would speak for it.
IF "%1"=="" GOTO USAGE
KALVEX %1 /h
GOTO END
:USAGE
ECHO Usage: YEAR FILE
:END
