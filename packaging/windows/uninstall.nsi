; uninstall.exe, what Add/Remove Programs and a deployment tool run (UninstallString,
; QuietUninstallString): it runs the uninstaller proper (uninstall-core.exe beside it, made by
; route-announcer.nsi's WriteUninstaller) from a temporary copy, waits for it and ends with its
; status: 0 once the files are gone, 2 when it refused (the program runs: nothing was changed).
; An NSIS uninstaller started as it is copies itself away and returns at once; this one waits.
; Its own file and folder cannot go while it runs: a copy of it in %TEMP% removes them the moment
; it has ended (/REAP=PID /DIR=FOLDER).
; Built by make-windows-package:
;   makensis -DVERSION=0.2.0 -DOUTFILE=uninstall.exe -DPRODUCT=... -DPUBLISHER=...
;     -DCOPYRIGHT=... -DICON=route-announcer.ico uninstall.nsi

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
SilentInstall silent

!ifndef VERSION | OUTFILE | PRODUCT | PUBLISHER | COPYRIGHT | ICON
  !error "define VERSION, OUTFILE, PRODUCT, PUBLISHER, COPYRIGHT and ICON"
!endif

!include LogicLib.nsh
!include FileFunc.nsh

Name "${PRODUCT} ${VERSION} uninstall"
OutFile "${OUTFILE}"
Icon "${ICON}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} Uninstall"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey "OriginalFilename" "uninstall.exe"

; The status of a refusal, and of an uninstaller proper that could not be started.
!define REFUSED 2

Section
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REAP=" $R1
  ${IfNot} ${Errors}
    ; The copy in %TEMP%: once the uninstall.exe that started it has ended, its file and its
    ; folder (empty by then, unless the user put something there) go.
    ${GetOptions} $R0 "/DIR=" $R2
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i $R1) p .r3'
    ${If} $3 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r3, i 60000)'
      System::Call 'kernel32::CloseHandle(p r3)'
    ${EndIf}
    Delete "$R2\uninstall.exe"
    RMDir "$R2"
    Delete /REBOOTOK "$EXEPATH"
    Return
  ${EndIf}

  InitPluginsDir
  ClearErrors
  CopyFiles /SILENT "$EXEDIR\uninstall-core.exe" "$PLUGINSDIR\uninstall.exe"
  ${If} ${Errors}
    SetErrorLevel ${REFUSED}
    Return
  ${EndIf}
  ; _?= last: the uninstaller proper takes the rest of the line as the folder it removes.
  ClearErrors
  ExecWait '"$PLUGINSDIR\uninstall.exe" $R0 _?=$EXEDIR' $0
  ${If} ${Errors}
    SetErrorLevel ${REFUSED}
    Return
  ${EndIf}
  ${If} $0 = 0
  ${AndIfNot} ${FileExists} "$EXEDIR\uninstall-core.exe"
    System::Call 'kernel32::GetCurrentProcessId() i .r1'
    StrCpy $2 "$TEMP\route-announcer-uninstall-$1.exe"
    CopyFiles /SILENT "$EXEPATH" "$2"
    Exec '"$2" /REAP=$1 /DIR=$EXEDIR'
  ${EndIf}
  SetErrorLevel $0
SectionEnd
