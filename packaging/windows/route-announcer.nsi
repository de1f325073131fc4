; The Windows installer: route-announcer.exe, its documents, a Start-menu shortcut and an
; uninstaller listed in Add/Remove Programs, for all users. Built by make-windows-package:
;   makensis -DVERSION=0.2.0 -DEXE=route-announcer.exe -DCOM=route-announcer.com
;     -DUNINSTALL_EXE=uninstall.exe -DDOCS=folder -DOUTFILE=setup.exe -DPRODUCT="Route Announcer"
;     -DPUBLISHER="..." -DCOPYRIGHT="..." -DICON=route-announcer.ico route-announcer.nsi
; where UNINSTALL_EXE is uninstall.nsi's, DOCS holds README.txt, README.ja.txt, LICENSE.txt and CHANGELOG.txt,
; and PRODUCT, PUBLISHER, COPYRIGHT and ICON come from the exe. /S installs and uninstalls silently; /D=C:\path (last on the
; command line) installs elsewhere; /ALLOWDOWNGRADE installs over a newer version; /ADDTOPATH adds
; the folder to the system's PATH (interactively, a component to tick).
;
; Neither the installer nor the uninstaller replaces or removes anything while the program runs:
; interactively they ask for it to be closed, silently they end with status 2. A newer version
; installed already is kept (status 2) unless /ALLOWDOWNGRADE is given or, interactively, the
; user agrees. Each refusal is written to %TEMP%\route-announcer-setup.log.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!ifndef VERSION | EXE | COM | UNINSTALL_EXE | DOCS | OUTFILE | PRODUCT | PUBLISHER | COPYRIGHT | ICON
  !error "define VERSION, EXE, COM, UNINSTALL_EXE, DOCS, OUTFILE, PRODUCT, PUBLISHER, COPYRIGHT and ICON"
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh

!define NAME "route-announcer"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"
!define LOG "$TEMP\route-announcer-setup.log"
; The status of a refusal, as NSIS has it for an install the script aborted.
!define REFUSED 2

Name "${PRODUCT} ${VERSION}"
BrandingText "$(BRANDING)"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; A second install goes where the first one went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
; A file that cannot be written ends the install rather than leaving the old one in its place.
AllowSkipFiles off
ShowUninstDetails show

; Windows wants four numbers here.
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${COPYRIGHT}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
; The last page offers the demo, which needs no board (the program itself, with none, could only
; report that COM3 is not there), started as the desktop's user rather than elevated as setup is.
!ifdef DEMO_EXE
!define DEMO_SHORTCUT "$SMPROGRAMS\${PRODUCT} demo (no board).lnk"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_NOTCHECKED
!define MUI_FINISHPAGE_RUN_TEXT "$(RUN_DEMO)"
!define MUI_FINISHPAGE_RUN_FUNCTION startDemo
!endif
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\$(README_FILE)"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_LICENSE "${DOCS}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; English and Japanese, the user's UI language first: a dialog to choose from at start
; (none when silent), remembered for the uninstaller.
!define MUI_LANGDLL_REGISTRY_ROOT HKLM
!define MUI_LANGDLL_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MUI_LANGDLL_REGISTRY_VALUENAME "InstallerLanguage"
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"

; Every text of ours, in both languages.
LangString README_FILE ${LANG_ENGLISH} "README.txt"
LangString README_FILE ${LANG_JAPANESE} "README.ja.txt"
LangString BRANDING ${LANG_ENGLISH} "${PRODUCT} ${VERSION} Setup"
LangString BRANDING ${LANG_JAPANESE} "${PRODUCT} ${VERSION} セットアップ"
LangString RUN_DEMO ${LANG_ENGLISH} "Try the demo (no board needed)"
LangString RUN_DEMO ${LANG_JAPANESE} "デモを試す (ボードは不要です)"
LangString RUNNING ${LANG_ENGLISH} "${PRODUCT} is running. Close its window (and the console it was started from, if any), then press Retry."
LangString RUNNING ${LANG_JAPANESE} "${PRODUCT} が実行中です。そのウィンドウ (コンソールから起動した場合はそのコンソールも) を閉じてから、[再試行] を押してください。"
LangString RUNNING_REFUSED ${LANG_ENGLISH} "${PRODUCT} is running at $INSTDIR; nothing was changed. Close it and start again."
LangString RUNNING_REFUSED ${LANG_JAPANESE} "${PRODUCT} が $INSTDIR で実行中のため、何も変更しませんでした。閉じてからもう一度実行してください。"
LangString SHORTCUT_TIP ${LANG_ENGLISH} "Announce a bus route's stops on an SVA7 serial MP3 player board"
LangString SHORTCUT_TIP ${LANG_JAPANESE} "SVA7 シリアル MP3 プレーヤー ボードでバス路線の停留所を案内します"
LangString DEMO_TIP ${LANG_ENGLISH} "Try Route Announcer without a board: the route on a demo board, heard through the PC"
LangString DEMO_TIP ${LANG_JAPANESE} "ボードなしで Route Announcer を試します: デモ用ボードで路線を走らせ、PC のスピーカーで聞きます"
LangString SEC_PROGRAM_NAME ${LANG_ENGLISH} "${PRODUCT}"
LangString SEC_PROGRAM_NAME ${LANG_JAPANESE} "${PRODUCT} (プログラム本体)"
LangString SEC_DEMO_NAME ${LANG_ENGLISH} "Demo (no board needed)"
LangString SEC_DEMO_NAME ${LANG_JAPANESE} "デモ (ボードは不要です)"
LangString SEC_PATH_NAME ${LANG_ENGLISH} "Add the folder to PATH"
LangString SEC_PATH_NAME ${LANG_JAPANESE} "フォルダーを PATH に追加"
LangString PATH_TOO_LONG ${LANG_ENGLISH} "PATH is too long to change safely; add $INSTDIR to it by hand."
LangString PATH_TOO_LONG ${LANG_JAPANESE} "PATH が長すぎて安全に変更できません。$INSTDIR を手動で追加してください。"
LangString NEWER ${LANG_ENGLISH} "${PRODUCT} $0 is installed, newer than this ${VERSION}. Replace it with ${VERSION}?"
LangString NEWER ${LANG_JAPANESE} "${PRODUCT} $0 がインストールされています。この ${VERSION} より新しい版です。${VERSION} で置き換えますか?"
LangString NEWER_KEPT ${LANG_ENGLISH} "${PRODUCT} $0 is installed, newer than ${VERSION}; it was kept. Run setup with /ALLOWDOWNGRADE to install ${VERSION} over it."
LangString NEWER_KEPT ${LANG_JAPANESE} "${PRODUCT} $0 がインストールされており、${VERSION} より新しいため残しました。その上に ${VERSION} をインストールするには、セットアップを /ALLOWDOWNGRADE を付けて実行してください。"
LangString NOT_REMOVED ${LANG_ENGLISH} "$INSTDIR\route-announcer.exe could not be removed; close what holds it and uninstall again."
LangString NOT_REMOVED ${LANG_JAPANESE} "$INSTDIR\route-announcer.exe を削除できませんでした。このファイルを開いているプログラムを閉じて、もう一度アンインストールしてください。"

; Ends the installer or the uninstaller with status REFUSED after writing why to the log and,
; when it has a window, showing it.
!macro REFUSE WHY
  FileOpen $9 "${LOG}" a
  FileSeek $9 0 END
  FileWrite $9 "${PRODUCT} ${VERSION}: ${WHY}$\r$\n"
  FileClose $9
  DetailPrint "${WHY}"
  SetErrorLevel ${REFUSED}
  Quit
!macroend

; Whether the program installed at $INSTDIR runs: $0 is 1 when its exe, route-announcer.com or
; the demo there is held open (any version: Windows holds a running exe's image). A copy running
; from elsewhere, an unpacked zip say, is not the install's and does not count.
!macro HELD_OPEN FILE
  ${If} ${FileExists} "${FILE}"
    ClearErrors
    FileOpen $1 "${FILE}" a
    ${If} ${Errors}
      StrCpy $0 1
    ${Else}
      FileClose $1
    ${EndIf}
  ${EndIf}
!macroend

!macro RUNNING_CHECK un
Function ${un}isRunning
  StrCpy $0 0
  !insertmacro HELD_OPEN "$INSTDIR\route-announcer.exe"
  !insertmacro HELD_OPEN "$INSTDIR\route-announcer.com"
  !insertmacro HELD_OPEN "$INSTDIR\route-announcer-demo.exe"
  !insertmacro HELD_OPEN "$INSTDIR\route-announcer-demo.com"
FunctionEnd

; Waits until the program is closed (interactively, Retry) or refuses to go on.
Function ${un}waitUntilClosed
  ${Do}
    Call ${un}isRunning
    ${If} $0 = 0
      Return
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "$(RUNNING)" \
      /SD IDCANCEL IDRETRY again
    !insertmacro REFUSE "$(RUNNING_REFUSED)"
    again:
  ${Loop}
FunctionEnd
!macroend
!insertmacro RUNNING_CHECK ""
!insertmacro RUNNING_CHECK "un."


Function un.onInit
  SetShellVarContext all
  SetRegView 64
  !insertmacro MUI_UNGETLANGUAGE
FunctionEnd

Section "$(SEC_PROGRAM_NAME)"
  SectionIn RO
  Call waitUntilClosed
  SetOutPath "$INSTDIR"
  File "/oname=route-announcer.exe" "${EXE}"
  File "/oname=route-announcer.com" "${COM}"
  File "${DOCS}\README.txt"
  File "${DOCS}\README.ja.txt"
  File "${DOCS}\LICENSE.txt"
  File "${DOCS}\CHANGELOG.txt"
  ; uninstall.exe (uninstall.nsi) runs the uninstaller proper and waits for it.
  File "/oname=uninstall.exe" "${UNINSTALL_EXE}"
  WriteUninstaller "$INSTDIR\uninstall-core.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\route-announcer.exe" "" \
    "$INSTDIR\route-announcer.exe" 0 SW_SHOWNORMAL "" \
    "$(SHORTCUT_TIP)"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\route-announcer.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

;; The demo (route-announcer-demo.exe and .com, its sample voices and its shortcut), when
;; make-windows-package gives -DDEMO_EXE=exe -DDEMO_COM=com -DVOICES=folder.
!ifdef DEMO_EXE
Section "$(SEC_DEMO_NAME)"
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "/oname=route-announcer-demo.exe" "${DEMO_EXE}"
  File "/oname=route-announcer-demo.com" "${DEMO_COM}"
  SetOutPath "$INSTDIR\sample-voices"
  File "${VOICES}\*.mp3"
  File "${VOICES}\README.txt"
  File "${VOICES}\NOTICE.txt"
  SetOutPath "$INSTDIR"
  CreateShortcut "${DEMO_SHORTCUT}" "$INSTDIR\route-announcer-demo.exe" "--passenger-display" \
    "$INSTDIR\route-announcer-demo.exe" 0 SW_SHOWNORMAL "" \
    "$(DEMO_TIP)"
SectionEnd

Function startDemo
  ; Explorer opens the shortcut as the desktop's user, not as setup's administrator.
  Exec '"$WINDIR\explorer.exe" "${DEMO_SHORTCUT}"'
FunctionEnd
!endif

; The system's PATH, for typing route-announcer in any console: off unless ticked or /ADDTOPATH.
; A PATH longer than NSIS can hold whole is left as it is, rather than cut short.
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
Section /o "$(SEC_PATH_NAME)" SEC_PATH
  ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
  StrLen $1 $0
  IntOp $2 ${NSIS_MAX_STRLEN} - 300
  ${If} $1 >= $2
    DetailPrint "$(PATH_TOO_LONG)"
    Return
  ${EndIf}
  ${WordAdd} "$0" ";" "+$INSTDIR" $1
  WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$1"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "AddedToPath" 1
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
SectionEnd

; Last, once every file is in place: what they take on disk, in KiB, for Add/Remove Programs.
Section "-size"
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function .onInit
  SetShellVarContext all
  SetRegView 64
  !insertmacro MUI_LANGDLL_DISPLAY
  ${GetParameters} $2
  ClearErrors
  ${GetOptions} $2 "/ADDTOPATH" $3
  ${IfNot} ${Errors}
    SectionSetFlags ${SEC_PATH} ${SF_SELECTED}
  ${EndIf}
  ; A newer version installed already is kept unless asked.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $0 != ""
    ${VersionCompare} "$0" "${VERSION}" $1
    ${If} $1 = 1
      ${GetParameters} $2
      ClearErrors
      ${GetOptions} $2 "/ALLOWDOWNGRADE" $3
      ${If} ${Errors}
        MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
          "$(NEWER)" \
          /SD IDNO IDYES allowed
        !insertmacro REFUSE "$(NEWER_KEPT)"
        allowed:
      ${EndIf}
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Call un.waitUntilClosed
!ifdef DEMO_EXE
  Delete "${DEMO_SHORTCUT}"
  Delete "$INSTDIR\route-announcer-demo.exe"
  Delete "$INSTDIR\route-announcer-demo.com"
  Delete "$INSTDIR\sample-voices\*.mp3"
  Delete "$INSTDIR\sample-voices\README.txt"
  Delete "$INSTDIR\sample-voices\NOTICE.txt"
  RMDir "$INSTDIR\sample-voices"
!endif
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\route-announcer.exe"
  Delete "$INSTDIR\route-announcer.com"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\README.ja.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\CHANGELOG.txt"
  Delete "$INSTDIR\uninstall-core.exe"
  ; Gone unless it is what started this (it then goes once it has ended).
  Delete "$INSTDIR\uninstall.exe"
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $0 = 1
    ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
    StrLen $1 $0
    IntOp $2 ${NSIS_MAX_STRLEN} - 2
    ${If} $1 < $2
      ${un.WordAdd} "$0" ";" "-$INSTDIR" $1
      WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$1"
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}
  ${EndIf}
  ; Only if empty: whatever the user put there stays.
  RMDir "$INSTDIR"
  ; Held open after all (another program reading it): the entry stays, to uninstall again.
  ${If} ${FileExists} "$INSTDIR\route-announcer.exe"
    !insertmacro REFUSE "$(NOT_REMOVED)"
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
