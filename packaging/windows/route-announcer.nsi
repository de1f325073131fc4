; The Windows installer: route-announcer.exe, its documents, a Start-menu shortcut and an
; uninstaller listed in Add/Remove Programs, for all users. Built by make-windows-package:
;   makensis -DVERSION=0.2.0 -DEXE=route-announcer.exe -DDOCS=folder -DOUTFILE=setup.exe route-announcer.nsi
; where DOCS holds README.txt, LICENSE.txt and CHANGELOG.txt. /S installs and uninstalls silently;
; /D=C:\path (last on the command line) installs elsewhere.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!ifndef VERSION | EXE | DOCS | OUTFILE
  !error "define VERSION, EXE, DOCS and OUTFILE"
!endif

!define NAME "route-announcer"
!define HUMAN_NAME "Route Announcer"
!define PUBLISHER "route-announcer developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"

Name "${HUMAN_NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${NAME}"
; A second install goes where the first one went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
LicenseData "${DOCS}\LICENSE.txt"
ShowInstDetails show
ShowUninstDetails show

; Windows wants four numbers here.
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${HUMAN_NAME}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${HUMAN_NAME} ${VERSION} Setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "See LICENSE.txt"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Section "route-announcer"
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "/oname=route-announcer.exe" "${EXE}"
  File "${DOCS}\README.txt"
  File "${DOCS}\LICENSE.txt"
  File "${DOCS}\CHANGELOG.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${HUMAN_NAME}.lnk" "$INSTDIR\route-announcer.exe" "" \
    "$INSTDIR\route-announcer.exe" 0 SW_SHOWNORMAL "" \
    "Announce a bus route's stops on an SVA7 serial MP3 player board"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${HUMAN_NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\route-announcer.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, for the size column of Add/Remove Programs.
  SectionGetSize 0 $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${HUMAN_NAME}.lnk"
  Delete "$INSTDIR\route-announcer.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\CHANGELOG.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Only if empty: whatever the user put there stays.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
