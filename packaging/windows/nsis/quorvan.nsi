; The Windows installer, made by makensis from a staged copy of the program.
;
;   makensis -DVERSION=1.2.0 -DVERSION_NUMBERS=1.2.0.0 -DSTAGE=<folder> -DICON=<file.ico>
;            -DOUTFILE=<Quorvan-1.2.0-setup.exe> quorvan.nsi
;
; STAGE holds quorvan.exe (its package-kind code already set) and
; WebView2Loader.dll. The installer is per user and never asks for an
; administrator, so the updater can run it without a prompt.
;
; Switches (the updater passes them; a user may too):
;   /S        silent: no window, no questions
;   /P        passive: progress only, no questions
;   /R        start Quorvan when done
;   /UPDATE   update in place: the installed folder, shortcuts left as they are
;   /ARGS ... everything after it is the command line Quorvan is started with,
;             as the updater quoted it; it is passed on unchanged
;   /D=dir    the folder to install into (last, unquoted; NSIS's own switch)

Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"

!define PRODUCT "Quorvan"
!define IDENTIFIER "com.quorvan.app"
!define PUBLISHER "Quorvan"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://developer.microsoft.com/microsoft-edge/webview2/"
; How long a running copy gets to end by itself before it is ended (or, when
; the user is there to answer, before the user is asked).
!define RUNNING_WAIT_MS 10000

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION_NUMBERS}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartInstalledProgram

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipUnlessInteractive
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipUnlessInteractive
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipUnlessInteractive
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Italian"

Var Passive      ; /P
Var StartAfter   ; /R
Var Updating     ; /UPDATE
Var ProgramArgs  ; what follows /ARGS
Var LogFile

; --- The command line ----------------------------------------------------------

; Finds a text in another, matching case (LogicLib's == ignores it).
; Push the haystack, then the needle; $R0 gets the index or -1.
Function FindText
  Exch $R1
  Exch
  Exch $R2
  Push $R3
  Push $R4
  Push $R5
  StrLen $R3 $R1
  StrLen $R4 $R2
  IntOp $R4 $R4 - $R3
  StrCpy $R0 0
  ${DoWhile} $R0 <= $R4
    StrCpy $R5 $R2 $R3 $R0
    ${If} $R5 S== $R1
      Goto found
    ${EndIf}
    IntOp $R0 $R0 + 1
  ${Loop}
  StrCpy $R0 -1
  found:
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
FunctionEnd

!macro FindText HAYSTACK NEEDLE
  Push "${HAYSTACK}"
  Push "${NEEDLE}"
  Call FindText
!macroend

; $R0 becomes 1 when SWITCH stands as a word of its own in $R6.
!macro HasSwitch SWITCH VAR
  !insertmacro FindText "$R6" " ${SWITCH} "
  ${If} $R0 >= 0
    StrCpy ${VAR} 1
  ${Else}
    StrCpy ${VAR} 0
  ${EndIf}
!macroend

; Our switches stand before the first " /ARGS"; what follows it is the
; program's command line, taken as it is. Program arguments never start with
; a bare "/": the updater quotes every argument that holds one.
Function ReadSwitches
  ${GetParameters} $R7
  ; Padded, so a switch at either end is a word like the others; the
  ; padding at the end is taken off the program's arguments again.
  StrCpy $R7 " $R7 "
  StrCpy $R6 $R7
  StrCpy $ProgramArgs ""
  !insertmacro FindText "$R7" " /ARGS "
  ${If} $R0 >= 0
    IntOp $R1 $R0 + 1
    StrCpy $R6 $R7 $R1
    IntOp $R1 $R0 + 7
    StrCpy $ProgramArgs $R7 -1 $R1
  ${EndIf}
  !insertmacro HasSwitch "/P" $Passive
  !insertmacro HasSwitch "/R" $StartAfter
  !insertmacro HasSwitch "/UPDATE" $Updating
FunctionEnd

; --- Log -------------------------------------------------------------------------

; What the installer noted, also in silent mode, where nobody sees the details.
!macro Note TEXT
  DetailPrint "${TEXT}"
  ClearErrors
  FileOpen $9 $LogFile a
  ${IfNot} ${Errors}
    FileSeek $9 0 END
    FileWriteUTF16LE /BOM $9 "${TEXT}$\r$\n"
    FileClose $9
  ${EndIf}
  ClearErrors
!macroend

; --- A copy that is still running --------------------------------------------------

; Sets $0 to a handle of a process running $INSTDIR\quorvan.exe (one that can
; be waited for and ended), or 0 when there is none.
Function FindRunningCopy
  StrCpy $0 0
  System::Call 'kernel32::CreateToolhelp32Snapshot(i 2, i 0) i .r5'
  ${If} $5 = -1
    Return
  ${EndIf}
  ; PROCESSENTRY32W: the size first, the process id at offset 8.
  System::Alloc 568
  Pop $6
  System::Call '*$6(i 568)'
  System::Call 'kernel32::Process32FirstW(i r5, p r6) i .r7'
  ${DoWhile} $7 <> 0
    System::Call '*$6(i, i, i .r8)'
    ; PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE
    System::Call 'kernel32::OpenProcess(i 0x101001, i 0, i r8) i .r9'
    ${If} $9 <> 0
      StrCpy $1 1024
      System::Call 'kernel32::QueryFullProcessImageNameW(i r9, i 0, w .r2, *i r1r1) i .r3'
      ${If} $3 <> 0
      ${AndIf} $2 == "$INSTDIR\quorvan.exe"
        StrCpy $0 $9
        ${Break}
      ${EndIf}
      System::Call 'kernel32::CloseHandle(i r9)'
    ${EndIf}
    System::Call 'kernel32::Process32NextW(i r5, p r6) i .r7'
  ${Loop}
  System::Free $6
  System::Call 'kernel32::CloseHandle(i r5)'
FunctionEnd

; The updater ends right after starting us, so a running copy is normally
; gone within moments. Waits for it, bounded; then ends it (passive and
; silent) or asks the user to close it (interactive). Aborts when the user
; gives up, leaving the installed version as it is.
Function WaitForRunningCopy
  StrCpy $4 ${RUNNING_WAIT_MS}
  again:
  Call FindRunningCopy
  ${If} $0 = 0
    Return
  ${EndIf}
  !insertmacro Note "Attendo che ${PRODUCT} si chiuda…"
  System::Call 'kernel32::WaitForSingleObject(i r0, i r4) i .r1'
  ${If} $1 == 0
    System::Call 'kernel32::CloseHandle(i r0)'
    Goto again
  ${EndIf}
  ${If} ${Silent}
  ${OrIf} $Passive == 1
    !insertmacro Note "${PRODUCT} è ancora aperto: lo chiudo."
    System::Call 'kernel32::TerminateProcess(i r0, i 1)'
    System::Call 'kernel32::WaitForSingleObject(i r0, i 5000)'
    System::Call 'kernel32::CloseHandle(i r0)'
    StrCpy $4 0
    Goto again
  ${EndIf}
  System::Call 'kernel32::CloseHandle(i r0)'
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
    "${PRODUCT} è ancora aperto. Chiudilo e premi Riprova, oppure Annulla per lasciare installata la versione di adesso." \
    IDRETRY again
  !insertmacro Note "Installazione annullata: ${PRODUCT} è ancora aperto."
  Call RemoveNewFiles
  Abort
FunctionEnd

; What an installer that stops before the swap leaves beside the old files.
Function RemoveNewFiles
  Delete "$INSTDIR\quorvan.exe.new"
  Delete "$INSTDIR\WebView2Loader.dll.new"
  Delete "$INSTDIR\uninstall.exe.new"
FunctionEnd

; --- The web view runtime -----------------------------------------------------------

; The runtime registers its version under EdgeUpdate's client key, machine
; wide (in the 32-bit view on 64-bit Windows) or for the user.
Function NoteMissingRuntime
  SetRegView 32
  ReadRegStr $0 HKLM "SOFTWARE\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  SetRegView 64
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKLM "SOFTWARE\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 != ""
  ${AndIf} $0 != "0.0.0.0"
    Return
  ${EndIf}
  !insertmacro Note "Il runtime Microsoft Edge WebView2 non è installato: ${PRODUCT} ne ha bisogno per aprirsi. Si scarica da ${WEBVIEW2_DOWNLOAD}"
  ${IfNot} ${Silent}
  ${AndIf} $Passive != 1
    MessageBox MB_OK|MB_ICONINFORMATION \
      "${PRODUCT} ha bisogno del runtime Microsoft Edge WebView2, che su questo computer non è installato.$\r$\n$\r$\nL'installazione continua; scarica il runtime da:$\r$\n${WEBVIEW2_DOWNLOAD}"
  ${EndIf}
FunctionEnd

; --- Pages ---------------------------------------------------------------------------

Function SkipUnlessInteractive
  ${If} $Passive == 1
  ${OrIf} $Updating == 1
    Abort
  ${EndIf}
FunctionEnd

Function StartInstalledProgram
  Exec '"$INSTDIR\quorvan.exe" $ProgramArgs'
FunctionEnd

Function .onInit
  SetShellVarContext current
  Call ReadSwitches
  StrCpy $LogFile "$TEMP\${PRODUCT}-setup.log"
  ; An update goes where the installed copy is, whatever /D= said.
  ${If} $Updating == 1
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
      StrCpy $INSTDIR $0
    ${EndIf}
  ${EndIf}
FunctionEnd

; --- Installing ------------------------------------------------------------------------

; A file is replaced in one step (MoveFileEx over the old one) once its new
; copy has been written beside it, and the program itself last: an installer
; that fails or is ended at any point leaves a program that runs. A file that
; is briefly held (a virus scanner reading the new copy, a process still
; letting go of the old one) is tried again for a few seconds.
!macro Replace NAME
  StrCpy $1 0
  ${Do}
    System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${NAME}.new", w "$INSTDIR\${NAME}", i 0x1) i .r0'
    ${IfThen} $0 <> 0 ${|} ${ExitDo} ${|}
    IntOp $1 $1 + 1
    ${If} $1 >= 20
      !insertmacro Note "Non riesco a sostituire $INSTDIR\${NAME}."
      Call RemoveNewFiles
      Abort "Non riesco a sostituire $INSTDIR\${NAME}."
    ${EndIf}
    Sleep 250
  ${Loop}
!macroend

Section "${PRODUCT}" SecProgram
  SectionIn RO
  !insertmacro Note "${PRODUCT} ${VERSION}: installo in $INSTDIR"
  Call NoteMissingRuntime

  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "/oname=WebView2Loader.dll.new" "${STAGE}\WebView2Loader.dll"
  File "/oname=quorvan.exe.new" "${STAGE}\quorvan.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe.new"

  Call WaitForRunningCopy
  !insertmacro Replace "WebView2Loader.dll"
  !insertmacro Replace "uninstall.exe"
  !insertmacro Replace "quorvan.exe"

  ; An update keeps the shortcuts as the user left them.
  ${If} $Updating != 1
  ${OrIf} ${FileExists} "$SMPROGRAMS\${PRODUCT}.lnk"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\quorvan.exe" "" "$INSTDIR\quorvan.exe" 0
  ${EndIf}

  ; The Add/Remove Programs entry, once the files it describes are in place.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quorvan.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  ${GetSize} "$INSTDIR" "/M=*.* /S=0K /G=0" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  !insertmacro Note "${PRODUCT} ${VERSION} installato."
  ; Passive and update runs end by themselves once the files are in place.
  ${If} $Passive == 1
  ${OrIf} $Updating == 1
    SetAutoClose true
  ${EndIf}

  ; Interactively the finish page offers to start it instead.
  ${If} $StartAfter == 1
    ${If} ${Silent}
    ${OrIf} $Passive == 1
    ${OrIf} $Updating == 1
      Call StartInstalledProgram
    ${EndIf}
  ${EndIf}
SectionEnd

; --- Uninstalling -----------------------------------------------------------------------

Function un.RemoveNewFiles
  Delete "$INSTDIR\quorvan.exe.new"
  Delete "$INSTDIR\WebView2Loader.dll.new"
  Delete "$INSTDIR\uninstall.exe.new"
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "-un.${PRODUCT}"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\quorvan.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  ; What an installer that was ended midway may have left.
  Call un.RemoveNewFiles
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; Off unless the user ticks it, so a silent uninstall keeps the data.
Section /o "un.Rimuovi anche i miei dati" SecUnData
  RMDir /r "$LOCALAPPDATA\${IDENTIFIER}"
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecUnData} "Elimina anche la cartella $LOCALAPPDATA\${IDENTIFIER}, con l'accesso, le impostazioni e la cache di ${PRODUCT}."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
