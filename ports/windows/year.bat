@ECHO OFF
REM year FILE: prints FILE's name and what the kalvex.exe beside this
REM batch file says of it, and ends with kalvex's status: 0 for a year,
REM 1 for a file it cannot read, 2 when no FILE is given.
REM The name is used only in quotes and through a FOR variable, which
REM cmd never parses again, so no character of it starts a command.
REM Nothing else is as plain under both Windows' cmd and Wine's, which
REM splits a FOR /F command at & even inside quotes, reads ! again when
REM delayed expansion is on, and ends a bare EXIT /B with status 0.
SETLOCAL DisableDelayedExpansion
IF "%~1"=="" GOTO usage
FOR %%N IN ("%~1") DO ECHO %%~N:
"%~dp0kalvex.exe" "%~1" /h
EXIT /B %ERRORLEVEL%
:usage
ECHO usage: year FILE
EXIT /B 2
