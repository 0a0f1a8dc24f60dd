; The Windows installer of Pod Manager, one per architecture: the program, its driver library of
; the same architecture (the program loads RMDLL.dll by name from its own folder), the
; installation's settings, a Start-menu entry, the optional start at logon, and an uninstaller
; that takes all of it away again. For all users: into Program Files, the entries in the common
; Start menu, the Add/Remove Programs key under HKLM.
;
; makensis -INPUTCHARSET UTF8 -DVERSION=5.2.11.191 -DARCH=win64 -DSTAGE=<folder> -DOUTFILE=<exe>
;   ARCH   win32 (i686: runs on 32- and 64-bit Windows) or win64 (x86_64: 64-bit Windows only)
;   STAGE  the folder with PodManager.exe, RMDLL.dll and PodManager.ini, as they are installed
;   ICON   (optional) the installer's and uninstaller's icon
;
; Silent: setup.exe /S [/NOAUTOSTART] [/D=C:\Folder]; uninstall.exe /S.

Unicode true
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!ifndef VERSION
  !error "VERSION, ARCH, STAGE and OUTFILE must be given with -D"
!endif
!ifndef ARCH
  !error "VERSION, ARCH, STAGE and OUTFILE must be given with -D"
!endif
!ifndef STAGE
  !error "VERSION, ARCH, STAGE and OUTFILE must be given with -D"
!endif
!ifndef OUTFILE
  !error "VERSION, ARCH, STAGE and OUTFILE must be given with -D"
!endif
!if "${ARCH}" != "win32"
  !if "${ARCH}" != "win64"
    !error "ARCH is win32 or win64, not ${ARCH}"
  !endif
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh

!define PRODUCT "Pod Manager"
!define PUBLISHER "Orvane Devices"
; The Add/Remove Programs entry; one name for both architectures, as only one can be installed
; in a place at a time and both install the same program.
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\PodManager"
!define SHORTCUT "${PRODUCT}.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
!if "${ARCH}" == "win64"
  InstallDir "$PROGRAMFILES64\${PRODUCT}"
!else
  InstallDir "$PROGRAMFILES\${PRODUCT}"
!endif

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} (${ARCH}) setup"
VIAddVersionKey /LANG=0 "LegalCopyright" "© 2011 ${PUBLISHER}"

; The program's own icon where the build drew it (-DICON=<the artwork's pod-manager.ico>).
!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
; No "start it now" on the last page: started from the installer it would run with the
; installer's administrator rights, and the program runs with the user's.
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The program speaks French, and so does its installer.
!insertmacro MUI_LANGUAGE "French"

; A running program keeps its files open, so that they can be neither replaced nor deleted: it
; is asked to end as its Exit command does. PodManager.exe --quit waits for it itself, within
; bounds of its own; the timeout here only keeps the installer from waiting on a program that
; never answers. Its words (none when it ended) go to the details.
!macro QuitRunningProgram
  ${If} ${FileExists} "$INSTDIR\PodManager.exe"
    DetailPrint '"$INSTDIR\PodManager.exe" --quit'
    nsExec::ExecToLog /TIMEOUT=60000 '"$INSTDIR\PodManager.exe" --quit'
    Pop $0
    ${If} $0 == 0
      DetailPrint "The running ${PRODUCT} has ended."
    ${EndIf}
  ${EndIf}
!macroend

Section "${PRODUCT}" SecProgram
  SectionIn RO
  SetShellVarContext all
  !insertmacro QuitRunningProgram
  ; The start at logon is what this installation's choice says, not what an earlier one left.
  Delete "$SMSTARTUP\${SHORTCUT}"
  SetOutPath "$INSTDIR"
  File "${STAGE}\PodManager.exe"
  File "${STAGE}\RMDLL.dll"
  ; The installation's settings are the administrator's to edit: an installation over an older
  ; one keeps them.
  SetOverwrite off
  File "${STAGE}\PodManager.ini"
  SetOverwrite on
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\PodManager.exe" "" \
    "$INSTDIR\PodManager.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\PodManager.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; A shortcut in the common Startup folder starts the program at every user's logon; a user can
; delete it there, which a Run key would hide from them.
Section "Démarrer ${PRODUCT} à l'ouverture de session" SecAutostart
  SetShellVarContext all
  CreateShortCut "$SMSTARTUP\${SHORTCUT}" "$INSTDIR\PodManager.exe" "" \
    "$INSTDIR\PodManager.exe" 0
SectionEnd

; Only what the installer put there: the user's own folder (%LOCALAPPDATA%\Pod Manager, settings
; and log) stays, as an upgrade would need it.
Section "Uninstall"
  SetShellVarContext all
  !insertmacro QuitRunningProgram
  Delete "$SMSTARTUP\${SHORTCUT}"
  Delete "$SMPROGRAMS\${SHORTCUT}"
  Delete "$INSTDIR\PodManager.exe"
  Delete "$INSTDIR\RMDLL.dll"
  Delete "$INSTDIR\PodManager.ini"
  Delete "$INSTDIR\uninstall.exe"
  ; Not /r: a file someone else put there keeps the folder, and is not deleted unasked.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

; After the sections, whose numbers it needs.
Function .onInit
  !if "${ARCH}" == "win64"
    ${IfNot} ${RunningX64}
      MessageBox MB_OK|MB_ICONSTOP "Cette version de ${PRODUCT} demande un Windows 64 bits." /SD IDOK
      Abort
    ${EndIf}
    ; The uninstall key and the program's own files in the 64-bit views, not those of 32-bit
    ; programs.
    SetRegView 64
  !endif
  ; /NOAUTOSTART leaves the start at logon out, for a silent installation.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NOAUTOSTART" $1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SecAutostart}
  ${EndIf}
FunctionEnd

Function un.onInit
  !if "${ARCH}" == "win64"
    SetRegView 64
  !endif
FunctionEnd
