@ECHO OFF
REM year FILE: prints FILE's name and what the kalvex.exe beside this
REM batch file says of it, and ends with kalvex's status: 0 for a year,
REM 1 for a file it cannot read, 2 when no FILE is given, or when FILE
REM came as more than one argument or holds * or ?.
REM The name is used only in quotes, through a FOR variable, which cmd
REM never parses again, or unquoted where it holds no character that
REM starts a command.
REM Nothing else is as plain under both Windows' cmd and Wine's, which
REM splits a FOR /F command at & even inside quotes, reads ! again when
REM delayed expansion is on, and ends a bare EXIT /B with status 0.
SETLOCAL DisableDelayedExpansion
IF "%~1"=="" GOTO usage
REM cmd splits an unquoted name at blanks, commas, semicolons and =.
IF NOT "%~2"=="" GOTO split
REM It also drops them where they begin or end the line, which only the
REM line as typed, %*, still shows. Where the name holds none of & | < > ^
REM ( ), %1 and %* are safe to set unquoted; their quotes go, and so do
REM blanks at the end of the line, before they are compared.
SET "name=%~1"
SET "bare=%name:&=%"
SET "bare=%bare:|=%"
SET "bare=%bare:<=%"
SET "bare=%bare:>=%"
SET "bare=%bare:^=%"
SET "bare=%bare:(=%"
SET "bare=%bare:)=%"
IF NOT "%bare%"=="%name%" GOTO plain
SET one=%1
SET all=%*
SET "one=%one:"=%"
SET "all=%all:"=%"
:trim
IF "%all:~-1%"==" " (SET "all=%all:~0,-1%" & GOTO trim)
IF "%all:~-1%"=="	" (SET "all=%all:~0,-1%" & GOTO trim)
IF NOT "%all%"=="%one%" GOTO split
:plain
REM FOR takes * and ? as a pattern: a plain name comes back as it went in.
SET "plain="
FOR %%N IN ("%~1") DO IF "%%~N"=="%~1" SET "plain=1"
IF NOT DEFINED plain GOTO pattern
REM The C runtime reads \" as a quote, so backslashes that end the name
REM are doubled: kalvex.exe gets the name as typed and /h apart. The
REM name was set above.
SET "ends="
:backslash
IF NOT DEFINED name GOTO run
IF NOT "%name:~-1%"=="\" GOTO run
SET "name=%name:~0,-1%"
SET "ends=%ends%\\"
GOTO backslash
:run
FOR %%N IN ("%~1") DO ECHO %%~N:
"%~dp0kalvex.exe" "%name%%ends%" /h
EXIT /B %ERRORLEVEL%
:usage
ECHO usage: year FILE
EXIT /B 2
:split
ECHO year takes one file name: put it in quotes, as in  year "Smith, J.m1"
EXIT /B 2
:pattern
ECHO year takes one file, not a pattern: no file name holds * or ?
EXIT /B 2
