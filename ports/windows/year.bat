@ECHO OFF
REM year.bat FILE: prints the year of FILE.
IF "%~1"=="" GOTO usage
kalvex %1 /q >NUL
IF ERRORLEVEL 2 GOTO usage
IF ERRORLEVEL 1 GOTO bad
REM Quiet mode prints the bare year, so FOR /F takes it whole.
FOR /F "delims=" %%Y IN ('kalvex %1 /q') DO ECHO %~1 is from %%Y
GOTO :EOF
:usage
ECHO usage: year FILE
GOTO :EOF
:bad
ECHO %~1 is not a readable Stars! file.
