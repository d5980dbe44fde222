@echo off
rem Runs the triage display on a site folder and starts it again 30 seconds after it failed
rem (3: the HIS unreachable or the login failed, 4: the screen gone, or a crash). It stops for
rem good when the display ended in order (0: its main window was closed, or it was already
rem running) or cannot run as set up (1: invalid settings or deployment files, 2: a bad command
rem line), which waiting does not mend.
rem   run-display.cmd [--config SITE-FOLDER] [--log FILE] [OPTION...]
rem The site folder (default: site\ beside this script) holds Login.INI, Deploy.INI and
rem FirstLogin.INI; the display runs in it, so that BMPDIR's default .\BMP\ is the site's BMP
rem folder. The log goes to FILE (relative to the site folder), by default display.log in the
rem site folder. Other options (e.g. --status FILE) are passed on.
setlocal
set "site=%~dp0site"
set "log="
call :options %*
if not exist "%site%\" (
  echo run-display: there is no site folder %site%
  exit /b 1
)
cd /d "%site%"
rem The full path of the site folder, for the display started in it: the last --config counts.
set "site=%CD%"
set extra=--config "%site%"
if not defined log set extra=%extra% --log "%site%\display.log"
:again
"%~dp0triage-display.exe" %* %extra%
set status=%ERRORLEVEL%
if %status% EQU 0 exit /b %status%
if %status% EQU 1 exit /b %status%
if %status% EQU 2 exit /b %status%
echo %date% %time% triage-display ended with exit code %status%; starting again in 30 s
timeout /t 30 /nobreak >nul
goto again

:options
if "%~1"=="" exit /b 0
if "%~1"=="--config" set "site=%~2"
if "%~1"=="--log" set "log=%~2"
shift
goto options
