@ECHO OFF
REM year FILE: prints FILE's name and what the kalvex.exe beside this
REM batch file says of it, and ends with kalvex's status: 0 for a year,
REM 1 for a file it cannot read, 2 when no FILE is given, or when FILE
REM came as more than one argument or holds * or ?, or cmd has read it
REM before year.bat sees it.
REM The name is used only in quotes, as the first argument or through a
REM FOR variable, which cmd never parses again, or unquoted where it holds
REM no character that starts a command.
REM Nothing else is as plain under both Windows' cmd and Wine's, which
REM splits a FOR /F command at & even inside quotes, reads ! again when
REM delayed expansion is on, and ends a bare EXIT /B with status 0.
REM Under delayed expansion, where "!!" is empty, cmd has already put the
REM value of each !NAME! in the line typed, for year.bat as for any
REM program: no name is known as it was typed.
IF "!!"=="" GOTO delayed
SETLOCAL DisableDelayedExpansion
IF "%~1"=="" GOTO usage
REM cmd splits an unquoted name at blanks, commas, semicolons and =.
IF NOT "%~2"=="" GOTO split
SET "name=%~1"
REM Wine's cmd reads a percent sign again in what it has just put in a
REM line: in the name past its first character, and in the value of a
REM variable, where it cuts x%% to x%. There a name is refused where such
REM a reading left a trace: the | or the percent sign of a |%%| put after
REM it eaten, a %% kept as one, or another file than the one typed. SET
REM shows a value as it is, where expanding it would read it again; the
REM first character, which may be the name's own percent sign, is cut.
SET "again=x%%%%"
SET "again=%again%"
SET "again=%again:~2%"
IF DEFINED again GOTO kept
SET "typed=%~1|%%%%|"
SET "typed=%typed:~1%"
FOR /F "tokens=1* delims=%%" %%A IN ('SET typed') DO (
IF NOT "%%B"=="|" GOTO reread
)
:kept
REM FOR takes * and ? as a pattern: a plain name comes back as it went in.
SET "plain="
FOR %%N IN ("%~1") DO IF "%%~N"=="%~1" SET "plain=1"
IF NOT DEFINED plain GOTO pattern
IF DEFINED again GOTO same
FOR %%N IN ("%~1") DO SET "file=%%~aN %%~zN %%~tN"
IF NOT "%file%"=="%~a1 %~z1 %~t1" GOTO reread
:same
REM cmd also drops a blank, comma, semicolon or = that begins or ends the
REM line, which only the line as typed still shows. Where the name holds
REM none of & | < > ^ ( ) and the percent sign, the first argument and the
REM line are safe to set unquoted; their quotes become |, which no name
REM holds, and blanks at the end of the line go, before they are compared.
FOR /F "delims=%%" %%A IN ("x%~1") DO IF NOT "%%A"=="x%~1" GOTO ends
SET "bare=%name:&=%"
SET "bare=%bare:|=%"
SET "bare=%bare:<=%"
SET "bare=%bare:>=%"
SET "bare=%bare:^=%"
SET "bare=%bare:(=%"
SET "bare=%bare:)=%"
IF NOT "%bare%"=="%name%" GOTO ends
SET one=%1
SET all=%*
SET "one=%one:"=|%"
SET "all=%all:"=|%"
:trim
IF "%all:~-1%"==" " (SET "all=%all:~0,-1%" & GOTO trim)
IF "%all:~-1%"=="	" (SET "all=%all:~0,-1%" & GOTO trim)
IF NOT "%all%"=="%one%" GOTO split
:ends
REM The C runtime reads \" as a quote, so each backslash that ends the
REM name gets one more: kalvex.exe gets the name as typed and /h apart.
REM They are counted past the first character, which Wine's cmd would
REM read again were it a percent sign.
SET "ends="
SET "rest=%name:~1%"
:backslash
IF NOT DEFINED rest GOTO first
IF NOT "%rest:~-1%"=="\" GOTO run
SET "rest=%rest:~0,-1%"
SET "ends=%ends%\"
GOTO backslash
:first
IF NOT "%name:~0,1%"=="\" GOTO run
SET "ends=%ends%\"
:run
FOR %%N IN ("%~1") DO ECHO %%~N:
"%~dp0kalvex.exe" "%~1%ends%" /h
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
:reread
ECHO this cmd reads the %% of this name again: type  kalvex "NAME" /h
EXIT /B 2
:delayed
SETLOCAL DisableDelayedExpansion
ECHO this cmd reads !NAME! in what is typed: type  cmd /v:off  first
EXIT /B 2
