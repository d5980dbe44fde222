@echo off
rem Runs the triage display from this folder and starts it again 30 seconds after it failed
rem (the HIS unreachable, the screen gone, a crash). It stops for good when the display ended
rem in order (exit code 0: its main window was closed, or it was already running) or was
rem started wrongly (2: a bad command line). Any arguments are passed on, e.g. --log FILE.
cd /d "%~dp0"
:again
triage-display.exe %*
set status=%ERRORLEVEL%
if %status% EQU 0 goto :eof
if %status% EQU 2 goto :eof
echo %date% %time% triage-display ended with exit code %status%; starting again in 30 s
timeout /t 30 /nobreak >nul
goto again
