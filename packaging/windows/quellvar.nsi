; The Windows installer: quellvar-setup-<version>.exe, made by makensis from
; a folder of what the Windows build produced (scripts/windows-installer.sh
; stages it and lists its files):
;
;   makensis -DVERSION=1.0 -DSTAGE_DIR=<folder> -DFILE_LIST=<install.nsh>
;            -DREMOVE_LIST=<remove.nsh> -DICON=<icon.ico> -DOUT_FILE=<setup.exe>
;            packaging/windows/quellvar.nsi
;
; It installs for the user who runs it, with no administrator rights: the
; programs into %LOCALAPPDATA%\Programs\Quellvar, a Start-menu entry for each,
; and an entry in Apps & features with the uninstaller. The entries start the
; programs in %APPDATA%\Quellvar: the settings and the run options are read
; from and saved to the working folder, which must be the user's own and
; never the install folder. The uninstaller removes exactly the files the
; installer put there, and the working folder only when the user left
; nothing in it. /S installs and uninstalls without asking.

; A 64-bit installer for 64-bit programs (and one that Wine's 64-bit
; build, without its 32-bit half, runs in the installer check).
Target amd64-unicode
!include "LogicLib.nsh"
!include "WinVer.nsh"

!ifdef VERSION & STAGE_DIR & FILE_LIST & REMOVE_LIST & ICON & OUT_FILE
!else
  !error "VERSION, STAGE_DIR, FILE_LIST, REMOVE_LIST, ICON and OUT_FILE must be given with -D"
!endif

!define NAME "Quellvar"
; The window's Start-menu entry; the terminal runner's is "Quellvar terminal".
!define WINDOW_ENTRY "Quellvar FMCSA Scraper"
!define PUBLISHER "Quellvar"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quellvar"

Name "${NAME} ${VERSION}"
OutFile "${OUT_FILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show
SetCompressor /SOLID lzma
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${NAME} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetShellVarContext current
  ; Built for Windows 10 and 11 (the programs' manifests say so). A user who
  ; runs the installer is told in a message box; a silent install (/S),
  ; which shows none, ends with status 3 and says why in
  ; %TEMP%\Quellvar setup.log.
  ${IfNot} ${AtLeastWin10}
    ${If} ${Silent}
      ClearErrors
      FileOpen $0 "$TEMP\${NAME} setup.log" a
      ${IfNot} ${Errors}
        FileSeek $0 0 END
        FileWrite $0 "${NAME} ${VERSION} needs Windows 10 or 11; nothing was installed.$\r$\n"
        FileClose $0
      ${EndIf}
    ${Else}
      MessageBox MB_ICONSTOP "${NAME} needs Windows 10 or 11; nothing was installed."
    ${EndIf}
    SetErrorLevel 3
    Quit
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  !include "${FILE_LIST}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The working folder of the Start-menu entries: the user's own.
  CreateDirectory "$APPDATA\${NAME}"
  SetOutPath "$APPDATA\${NAME}"
  !if /FileExists "${STAGE_DIR}/quellvar.exe"
    CreateShortCut "$SMPROGRAMS\${WINDOW_ENTRY}.lnk" "$INSTDIR\quellvar.exe" "" "$INSTDIR\quellvar.exe" 0
  !endif
  ; The terminal runner in a console of its own, its usage shown.
  ExpandEnvStrings $0 "%COMSPEC%"
  CreateShortCut "$SMPROGRAMS\${NAME} terminal.lnk" "$0" \
    '/k ""$INSTDIR\quellvar-cli.exe" --help"' "$INSTDIR\uninstall.exe" 0
  SetOutPath "$INSTDIR"

  ; Apps & features.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\uninstall.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${WINDOW_ENTRY}.lnk"
  Delete "$SMPROGRAMS\${NAME} terminal.lnk"
  ; Exactly what the installer put there; the folders only once empty, so
  ; that nothing else in a folder the user chose is ever removed.
  !include "${REMOVE_LIST}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The working folder stays while it holds the user's settings or files.
  RMDir "$APPDATA\${NAME}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
