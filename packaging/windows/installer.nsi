; The Windows installer of the triage display, made by scripts/package-windows:
;   makensis -DVERSION=X.Y.Z -DSOURCE=FOLDER -DICON=ICO -DOUTFILE=SETUP.exe installer.nsi
; FOLDER is the zip's folder triage-display (programs, README, run-display.cmd, site).
; Installs the programs into Program Files, the example site into ProgramData (only the files
; not there yet, so a site's own settings survive an update), protects the site's key files,
; adds Start-menu entries, a scheduled task starting the display at log-on and an uninstall
; entry. Options (also for a silent install, /S):
;   /ACCOUNT=NAME   the account that runs the display (default: the one running the installer)
;   /STATUS=FILE    the task passes --status FILE to the display
; Exit code 2: installed, but the scheduled task could not be registered.
; The uninstaller removes the programs, the Start-menu entries, the task and the uninstall
; entry, and keeps the site folder.

; A 64-bit installer, as the programs are: it runs on the Windows they run on (and on Wine
; without its 32-bit part), and sees the 64-bit Program Files and registry.
Target amd64-unicode
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define PRODUCT "Triage display"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TriageDisplay"
!define TASK "Triage display"
!define MENU "$SMPROGRAMS\Triage Display"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Triage Display"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
Icon "${ICON}"
UninstallIcon "${ICON}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Installer of the triage display"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var Site
Var Account
Var Status

Function .onInit
  SetRegView 64
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/ACCOUNT=" $Account
  ${If} ${Errors}
  ${OrIf} $Account == ""
    ReadEnvStr $Account USERNAME
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/STATUS=" $Status
  ${If} ${Errors}
    StrCpy $Status ""
  ${EndIf}
FunctionEnd

; Who may read a key file: SYSTEM, the Administrators and the display's account, which owns it.
!macro Protect FILE
  nsExec::ExecToLog 'icacls "${FILE}" /inheritance:r /grant:r *S-1-5-18:(F) *S-1-5-32-544:(F) "$Account:(M)"'
  Pop $0
  nsExec::ExecToLog 'icacls "${FILE}" /setowner "$Account"'
  Pop $0
!macroend

Section "Triage display"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${SOURCE}\triage-display.exe"
  File "${SOURCE}\triage-tool.exe"
  File "${SOURCE}\triage_his.dll"
  File "${SOURCE}\run-display.cmd"
  File "${SOURCE}\README.txt"

  ; $APPDATA of all users is ProgramData.
  StrCpy $Site "$APPDATA\Triage Display\site"
  CreateDirectory "$Site\BMP"
  SetOutPath "$Site"
  SetOverwrite off
  File "${SOURCE}\site\Login.INI"
  File "${SOURCE}\site\Deploy.INI"
  File "${SOURCE}\site\FirstLogin.INI"
  SetOverwrite on
  ; The display's account writes its log and edits the settings in the site folder.
  nsExec::ExecToLog 'icacls "$Site" /grant "$Account:(OI)(CI)(M)"'
  Pop $0
  !insertmacro Protect "$Site\Deploy.INI"
  !insertmacro Protect "$Site\FirstLogin.INI"

  ; The task, as Task Scheduler keeps it (UTF-16), beside the programs and registered.
  StrCpy $1 '--config "$Site" --log "$Site\display.log"'
  ${If} $Status != ""
    StrCpy $1 '$1 --status "$Status"'
  ${EndIf}
  FileOpen $9 "$INSTDIR\triage-display-task.xml" w
  FileWriteWord $9 0xFEFF
  FileWriteUTF16LE $9 '<?xml version="1.0" encoding="UTF-16"?>$\r$\n'
  FileWriteUTF16LE $9 '<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">$\r$\n'
  FileWriteUTF16LE $9 '  <RegistrationInfo>$\r$\n    <Description>Waiting-room display of the outpatient triage</Description>$\r$\n  </RegistrationInfo>$\r$\n'
  FileWriteUTF16LE $9 '  <Triggers>$\r$\n    <LogonTrigger>$\r$\n      <Enabled>true</Enabled>$\r$\n      <Delay>PT30S</Delay>$\r$\n      <UserId>$Account</UserId>$\r$\n    </LogonTrigger>$\r$\n  </Triggers>$\r$\n'
  FileWriteUTF16LE $9 '  <Principals>$\r$\n    <Principal id="Author">$\r$\n      <UserId>$Account</UserId>$\r$\n      <LogonType>InteractiveToken</LogonType>$\r$\n      <RunLevel>LeastPrivilege</RunLevel>$\r$\n    </Principal>$\r$\n  </Principals>$\r$\n'
  FileWriteUTF16LE $9 '  <Settings>$\r$\n    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>$\r$\n    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>$\r$\n    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>$\r$\n    <StartWhenAvailable>true</StartWhenAvailable>$\r$\n'
  FileWriteUTF16LE $9 '    <IdleSettings>$\r$\n      <StopOnIdleEnd>false</StopOnIdleEnd>$\r$\n      <RestartOnIdle>false</RestartOnIdle>$\r$\n    </IdleSettings>$\r$\n    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>$\r$\n'
  FileWriteUTF16LE $9 '    <RestartOnFailure>$\r$\n      <Interval>PT1M</Interval>$\r$\n      <Count>999</Count>$\r$\n    </RestartOnFailure>$\r$\n    <Enabled>true</Enabled>$\r$\n  </Settings>$\r$\n'
  FileWriteUTF16LE $9 '  <Actions Context="Author">$\r$\n    <Exec>$\r$\n      <Command>$INSTDIR\run-display.cmd</Command>$\r$\n'
  FileWriteUTF16LE $9 '      <Arguments>$1</Arguments>$\r$\n      <WorkingDirectory>$Site</WorkingDirectory>$\r$\n    </Exec>$\r$\n  </Actions>$\r$\n</Task>$\r$\n'
  FileClose $9
  nsExec::ExecToLog 'schtasks /Create /F /TN "${TASK}" /XML "$INSTDIR\triage-display-task.xml"'
  Pop $0
  ${If} $0 != 0
    ; The rest is installed; a silent install ends with exit code 2 so that its caller sees it.
    MessageBox MB_ICONEXCLAMATION "The scheduled task could not be registered (schtasks: $0).$\r$\nImport $INSTDIR\triage-display-task.xml with schtasks /Create /XML." /SD IDOK
    SetErrorLevel 2
  ${EndIf}

  CreateDirectory "${MENU}"
  CreateShortCut "${MENU}\Triage display.lnk" "$INSTDIR\run-display.cmd" '--config "$Site"' \
    "$INSTDIR\triage-display.exe" 0 SW_SHOWMINIMIZED
  CreateShortCut "${MENU}\Check the settings.lnk" "$SYSDIR\cmd.exe" \
    '/k ""$INSTDIR\triage-tool.exe" check-config --config "$Site""' "$INSTDIR\triage-tool.exe" 0
  CreateShortCut "${MENU}\Site folder.lnk" "$Site"
  CreateShortCut "${MENU}\README.lnk" "$INSTDIR\README.txt"
  CreateShortCut "${MENU}\Uninstall.lnk" "$INSTDIR\uninstall.exe"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\triage-display.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Comments" "Site folder: $Site"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  nsExec::ExecToLog 'schtasks /Delete /F /TN "${TASK}"'
  Pop $0
  Delete "$INSTDIR\triage-display.exe"
  Delete "$INSTDIR\triage-tool.exe"
  Delete "$INSTDIR\triage_his.dll"
  Delete "$INSTDIR\run-display.cmd"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\triage-display-task.xml"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  RMDir /r "${MENU}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; The site folder (settings, keys, photos, log) stays.
SectionEnd
