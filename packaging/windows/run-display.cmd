@echo off
rem Runs the triage display from this folder and starts it again 30 seconds after it failed
rem (3: the HIS unreachable or the login failed, 4: the screen gone, or a crash). It stops for
rem good when the display ended in order (0: its main window was closed, or it was already
rem running) or cannot run as set up (1: invalid settings or deployment files, 2: a bad command
rem line), which waiting does not mend. Any arguments are passed on, e.g. --config FOLDER.
cd /d "%~dp0"
:again
triage-display.exe %*
set status=%ERRORLEVEL%
if %status% EQU 0 exit /b %status%
if %status% EQU 1 exit /b %status%
if %status% EQU 2 exit /b %status%
echo %date% %time% triage-display ended with exit code %status%; starting again in 30 s
timeout /t 30 /nobreak >nul
goto again
