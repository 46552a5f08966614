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
; A file that cannot be written fails the install, even a silent one: a
; skipped file would leave a stale copy to be swapped in.
AllowSkipFiles off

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
; After an update the previous version's files stay in $INSTDIR\previous
; until the new version proves healthy; its state is kept here.
!define PROBATION_KEY "Software\${IDENTIFIER}\Probation"
; Held by whoever watches a launch on probation: one watcher at a time.
!define WATCHER_MUTEX "Local\${IDENTIFIER}.update-watcher"
; Where the program says it is healthy, and where it is told of a rollback.
!define UPDATER_FOLDER "$LOCALAPPDATA\${IDENTIFIER}\updater"
; A launch on probation that shows no sign of health within this time is
; taken for a hang and ended.
!define WATCH_LIMIT_MS 120000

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
Var WatcherMutex ; the handle that says a launch on probation is watched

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

!macro RunningCopyFunctions UN
; Sets $0 to a handle of a process running $INSTDIR\quorvan.exe (one that can
; be waited for and ended), or 0 when there is none.
Function ${UN}FindRunningCopy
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
Function ${UN}WaitForRunningCopy
  StrCpy $4 ${RUNNING_WAIT_MS}
  again:
  Call ${UN}FindRunningCopy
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
  !insertmacro Note "Annullato: ${PRODUCT} è ancora aperto."
  Call ${UN}RemoveNewFiles
  Abort
FunctionEnd

; What an installer that stops before the swap leaves beside the old files,
; and the copies of the old ones the swap keeps until it is done.
Function ${UN}RemoveNewFiles
  Delete "$INSTDIR\quorvan.exe.new"
  Delete "$INSTDIR\WebView2Loader.dll.new"
  Delete "$INSTDIR\uninstall.exe.new"
  Delete "$INSTDIR\quorvan.exe.old"
  Delete "$INSTDIR\WebView2Loader.dll.old"
  Delete "$INSTDIR\uninstall.exe.old"
FunctionEnd
!macroend
!insertmacro RunningCopyFunctions ""
!insertmacro RunningCopyFunctions "un."

; --- Probation: the previous version kept until the new one proves healthy ------

!macro ProbationFunctions UN
; $R7 becomes 1 once the program has said this version is healthy.
Function ${UN}IsHealthy
  StrCpy $R7 0
  ClearErrors
  FileOpen $R6 "${UPDATER_FOLDER}\healthy" r
  ${IfNot} ${Errors}
    FileRead $R6 $R5
    FileClose $R6
    ${If} $R5 == "${VERSION}"
      StrCpy $R7 1
    ${EndIf}
  ${EndIf}
  ClearErrors
FunctionEnd

; Watches the process whose handle is in $8 until it proves healthy or ends.
; $R9 becomes "healthy", "ended" (a clean exit before that: not a failure),
; or why it failed, in English for the program's own line.
Function ${UN}WatchProgram
  StrCpy $R8 0
  ${Do}
    System::Call 'kernel32::WaitForSingleObject(p r8, i 250) i .r1'
    Call ${UN}IsHealthy
    ${If} $R7 = 1
      StrCpy $R9 "healthy"
      ${ExitDo}
    ${EndIf}
    ${If} $1 = 0
      System::Call 'kernel32::GetExitCodeProcess(p r8, *i .r2)'
      ${If} $2 = 0
        StrCpy $R9 "ended"
      ${Else}
        IntFmt $2 "0x%08X" $2
        StrCpy $R9 "it ended with exit code $2 before it proved healthy"
      ${EndIf}
      ${ExitDo}
    ${EndIf}
    IntOp $R8 $R8 + 250
    ${If} $R8 >= ${WATCH_LIMIT_MS}
      System::Call 'kernel32::TerminateProcess(p r8, i 1)'
      System::Call 'kernel32::WaitForSingleObject(p r8, i 5000)'
      IntOp $R8 ${WATCH_LIMIT_MS} / 1000
      StrCpy $R9 "it showed no sign of health within $R8 s and was ended"
      ${ExitDo}
    ${EndIf}
  ${Loop}
  System::Call 'kernel32::CloseHandle(p r8)'
FunctionEnd

; Healthy: the previous version's files go.
Function ${UN}EndProbation
  RMDir /r "$INSTDIR\previous"
  DeleteRegKey HKCU "${PROBATION_KEY}"
  !insertmacro Note "${PRODUCT} ${VERSION} funziona: tolgo la versione di prima."
FunctionEnd

; Puts the previous version back, byte for byte, with its Add/Remove entry,
; tells the program why ($R9), and starts it with the arguments of the update.
Function ${UN}RollBack
  ReadRegStr $R1 HKCU "${PROBATION_KEY}" "PreviousVersion"
  ReadRegDWORD $R2 HKCU "${PROBATION_KEY}" "PreviousSize"
  ReadRegStr $R3 HKCU "${PROBATION_KEY}" "Args"
  !insertmacro Note "${PRODUCT} ${VERSION} non è partito bene ($R9): rimetto la versione $R1."
  ; Another copy of the failed version would hold its files.
  ${Do}
    Call ${UN}FindRunningCopy
    ${IfThen} $0 = 0 ${|} ${ExitDo} ${|}
    System::Call 'kernel32::TerminateProcess(i r0, i 1)'
    System::Call 'kernel32::WaitForSingleObject(i r0, i 5000)'
    System::Call 'kernel32::CloseHandle(i r0)'
  ${Loop}
  !insertmacro PutBack "WebView2Loader.dll"
  !insertmacro PutBack "uninstall.exe"
  !insertmacro PutBack "quorvan.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "$R1"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $R2
  CreateDirectory "${UPDATER_FOLDER}"
  ClearErrors
  FileOpen $R4 "${UPDATER_FOLDER}\rolled-back" w
  ${IfNot} ${Errors}
    FileWrite $R4 "${VERSION}$\n$R1$\n$R9$\n"
    FileClose $R4
  ${EndIf}
  ClearErrors
  RMDir /r "$INSTDIR\previous"
  DeleteRegKey HKCU "${PROBATION_KEY}"
  Exec '"$INSTDIR\quorvan.exe" $R3'
FunctionEnd
!macroend

; Moves a kept file of the previous version back over the failed one.
!macro PutBack NAME
  System::Call 'kernel32::SetFileAttributesW(w "$INSTDIR\${NAME}", i 0x80)'
  StrCpy $1 0
  ${Do}
    System::Call 'kernel32::MoveFileExW(w "$INSTDIR\previous\${NAME}", w "$INSTDIR\${NAME}", i 0x9) i .r0'
    ${IfThen} $0 <> 0 ${|} ${ExitDo} ${|}
    IntOp $1 $1 + 1
    ${If} $1 >= 20
      !insertmacro Note "Non riesco a rimettere $INSTDIR\${NAME}."
      ${ExitDo}
    ${EndIf}
    Sleep 250
  ${Loop}
!macroend

!insertmacro ProbationFunctions ""
!insertmacro ProbationFunctions "un."

; The first launch after an update: started here and watched from here, so
; that even a program that never reaches its own code is caught.
Function StartAndWatch
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${WATCHER_MUTEX}") p .s'
  Pop $WatcherMutex
  Delete "${UPDATER_FOLDER}\healthy"
  System::Alloc 104 ; STARTUPINFOW
  Pop $5
  System::Call '*$5(i 104)'
  System::Alloc 24 ; PROCESS_INFORMATION
  Pop $6
  StrCpy $3 '"$INSTDIR\quorvan.exe" $ProgramArgs'
  System::Call 'kernel32::CreateProcessW(w "$INSTDIR\quorvan.exe", w r3, p 0, p 0, i 0, i 0, p 0, p 0, p r5, p r6) i .r0'
  System::Call '*$6(p .r8, p .r9)'
  System::Free $5
  System::Free $6
  ${If} $0 = 0
    StrCpy $R9 "it could not be started"
    Call RollBack
  ${Else}
    System::Call 'kernel32::CloseHandle(p r9)'
    HideWindow
    !insertmacro Note "Avvio ${PRODUCT} ${VERSION} e guardo che parta bene."
    Call WatchProgram
    ${If} $R9 == "healthy"
      Call EndProbation
    ${ElseIf} $R9 != "ended"
      Call RollBack
    ${EndIf}
  ${EndIf}
  System::Call 'kernel32::CloseHandle(p $WatcherMutex)'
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

Function .onInit
  SetShellVarContext current
  ; Held until the installer ends: a program started meanwhile leaves the
  ; files of an unfinished swap to it.
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "Local\${IDENTIFIER}.installer") p .r0'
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

Var Swapped ; how many files the swap has replaced so far
Var PreviousVersion ; of the entry this install replaces
Var PreviousSize
Var Probation ; 1 when the previous version is kept until the new one proves healthy

; An update the updater started (/UPDATE /R) over an installed version keeps
; that version's files in $INSTDIR\previous, so a new version that does not
; start can be rolled back; any other install ends an earlier probation.
Function KeepPreviousVersion
  StrCpy $Probation 0
  RMDir /r "$INSTDIR\previous"
  DeleteRegKey HKCU "${PROBATION_KEY}"
  ${If} $Updating != 1
  ${OrIf} $StartAfter != 1
  ${OrIf} $PreviousVersion == ""
  ${OrIf} $PreviousVersion == "${VERSION}"
    Return
  ${EndIf}
  ${IfNot} ${FileExists} "$INSTDIR\quorvan.exe.old"
  ${OrIfNot} ${FileExists} "$INSTDIR\WebView2Loader.dll.old"
  ${OrIfNot} ${FileExists} "$INSTDIR\uninstall.exe.old"
    Return
  ${EndIf}
  CreateDirectory "$INSTDIR\previous"
  ClearErrors
  Rename "$INSTDIR\quorvan.exe.old" "$INSTDIR\previous\quorvan.exe"
  Rename "$INSTDIR\WebView2Loader.dll.old" "$INSTDIR\previous\WebView2Loader.dll"
  Rename "$INSTDIR\uninstall.exe.old" "$INSTDIR\previous\uninstall.exe"
  ${If} ${Errors}
    !insertmacro Note "Non riesco a tenere la versione di prima: niente prova."
    RMDir /r "$INSTDIR\previous"
    Return
  ${EndIf}
  WriteRegStr HKCU "${PROBATION_KEY}" "Version" "${VERSION}"
  WriteRegStr HKCU "${PROBATION_KEY}" "PreviousVersion" "$PreviousVersion"
  WriteRegDWORD HKCU "${PROBATION_KEY}" "PreviousSize" $PreviousSize
  WriteRegStr HKCU "${PROBATION_KEY}" "Args" "$ProgramArgs"
  WriteRegDWORD HKCU "${PROBATION_KEY}" "Failures" 0
  StrCpy $Probation 1
  !insertmacro Note "Tengo ${PRODUCT} $PreviousVersion finché ${VERSION} non parte bene."
FunctionEnd

; The installed program, started again with the arguments it was given: after
; an install (with /R), and after a failed one, so an update that fails never
; leaves the user without the program they had. Not when a copy still runs.
Function StartInstalledProgram
  Exec '"$INSTDIR\quorvan.exe" $ProgramArgs'
FunctionEnd

Function .onInstFailed
  ${If} $StartAfter == 1
  ${AndIf} ${FileExists} "$INSTDIR\quorvan.exe"
    Call FindRunningCopy
    ${If} $0 = 0
      !insertmacro Note "Riavvio la versione di prima."
      Call StartInstalledProgram
    ${Else}
      System::Call 'kernel32::CloseHandle(i r0)'
    ${EndIf}
  ${EndIf}
FunctionEnd

; Writes a file of the installer's beside the installed one, and stops the
; install when it could not be written whole.
!macro PutNew SOURCE NAME
  ClearErrors
  File "/oname=${NAME}.new" "${SOURCE}"
  ${If} ${Errors}
    !insertmacro Note "Non riesco a scrivere $INSTDIR\${NAME}.new."
    Call RemoveNewFiles
    Abort "Non riesco a scrivere $INSTDIR\${NAME}.new."
  ${EndIf}
!macroend

; The new copy on the disk itself before it replaces the old one, so a power
; cut after the swap cannot leave an empty program behind.
!macro Flush NAME
  ClearErrors
  FileOpen $8 "$INSTDIR\${NAME}.new" a
  ${IfNot} ${Errors}
    System::Call 'kernel32::FlushFileBuffers(p r8)'
    FileClose $8
  ${EndIf}
  ClearErrors
!macroend

; Replaces a file with its new copy in one step (MoveFileEx over the old one),
; keeping the old one as NAME.old until the whole swap is done, so that any
; failure can put every file back. A read-only file is made writable first;
; a file that is briefly held (a virus scanner reading the new copy, a
; process still letting go of the old one) is tried again for a few seconds.
; $0 is 0 when the file could not be replaced.
!macro SwapIn NAME COPY_STEP MOVE_STEP
  StrCpy $0 1
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    ; FILE_ATTRIBUTE_NORMAL
    System::Call 'kernel32::SetFileAttributesW(w "$INSTDIR\${NAME}", i 0x80)'
    System::Call 'kernel32::CopyFileW(w "$INSTDIR\${NAME}", w "$INSTDIR\${NAME}.old", i 0) i .r0'
    System::Call 'kernel32::SetFileAttributesW(w "$INSTDIR\${NAME}.old", i 0x80)'
  ${EndIf}
  !insertmacro SwapStepDone ${COPY_STEP}
  ${If} $0 <> 0
    StrCpy $1 0
    ${Do}
      ; MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH
      System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${NAME}.new", w "$INSTDIR\${NAME}", i 0x9) i .r0'
      ${IfThen} $0 <> 0 ${|} ${ExitDo} ${|}
      IntOp $1 $1 + 1
      ${IfThen} $1 >= 20 ${|} ${ExitDo} ${|}
      Sleep 250
    ${Loop}
  ${EndIf}
  ${If} $0 = 0
    !insertmacro Note "Non riesco a sostituire $INSTDIR\${NAME}."
  ${EndIf}
  !insertmacro SwapStepDone ${MOVE_STEP}
!macroend

; Test-only (makensis -DTEST_SWAP_STOPS, never in a shipped installer): the
; swap stops for good after the step QUORVAN_TEST_STOP_AT_SWAP_STEP names,
; saying so in %TEMP%\quorvan-swap-stopped, so a test can end the installer
; between any two of its steps.
!macro SwapStepDone STEP
!ifdef TEST_SWAP_STOPS
  ReadEnvStr $9 QUORVAN_TEST_STOP_AT_SWAP_STEP
  ${If} $9 == "${STEP}"
    FileOpen $9 "$TEMP\quorvan-swap-stopped" w
    FileClose $9
    ${Do}
      Sleep 1000
    ${Loop}
  ${EndIf}
!endif
!macroend

; Puts back a file the swap has replaced: its old copy, or nothing when
; there was none (a first install).
!macro SwapOut NAME
  ${If} ${FileExists} "$INSTDIR\${NAME}.old"
    System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${NAME}.old", w "$INSTDIR\${NAME}", i 0x9) i .r0'
  ${Else}
    Delete "$INSTDIR\${NAME}"
  ${EndIf}
!macroend

; The files in the order they are swapped, the program last: until its swap,
; the one that commits the update, the old program runs with its own files.
Function UndoSwap
  ${If} $Swapped >= 2
    !insertmacro SwapOut "uninstall.exe"
  ${EndIf}
  ${If} $Swapped >= 1
    !insertmacro SwapOut "WebView2Loader.dll"
  ${EndIf}
  Call RemoveNewFiles
  !insertmacro Note "Ho rimesso i file della versione di prima."
FunctionEnd

!macro SwapInOrUndo NAME COPY_STEP MOVE_STEP
  !insertmacro SwapIn "${NAME}" ${COPY_STEP} ${MOVE_STEP}
  ${If} $0 = 0
    Call UndoSwap
    Abort "Non riesco a sostituire $INSTDIR\${NAME}."
  ${EndIf}
  IntOp $Swapped $Swapped + 1
!macroend

Section "${PRODUCT}" SecProgram
  SectionIn RO
  !insertmacro Note "${PRODUCT} ${VERSION}: installo in $INSTDIR"
  Call NoteMissingRuntime

  SetOutPath "$INSTDIR"
  SetOverwrite on
  ; What an earlier installer that was ended midway left: never swapped in.
  Call RemoveNewFiles
  Call CheckFreeSpace
  !insertmacro PutNew "${STAGE}\WebView2Loader.dll" "WebView2Loader.dll"
  !insertmacro PutNew "${STAGE}\quorvan.exe" "quorvan.exe"
  ClearErrors
  WriteUninstaller "$INSTDIR\uninstall.exe.new"
  ${If} ${Errors}
    !insertmacro Note "Non riesco a scrivere $INSTDIR\uninstall.exe.new."
    Call RemoveNewFiles
    Abort "Non riesco a scrivere $INSTDIR\uninstall.exe.new."
  ${EndIf}
  !insertmacro Flush "WebView2Loader.dll"
  !insertmacro Flush "quorvan.exe"
  !insertmacro Flush "uninstall.exe"

  Call WaitForRunningCopy
  ReadRegStr $PreviousVersion HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ReadRegDWORD $PreviousSize HKCU "${UNINSTALL_KEY}" "EstimatedSize"
  StrCpy $Swapped 0
  !insertmacro SwapInOrUndo "WebView2Loader.dll" 1 2
  !insertmacro SwapInOrUndo "uninstall.exe" 3 4
  !insertmacro SwapInOrUndo "quorvan.exe" 5 6
  Call KeepPreviousVersion
  Call RemoveNewFiles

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
  ${If} $Probation == 1
    Call StartAndWatch
  ${ElseIf} $StartAfter == 1
    ${If} ${Silent}
    ${OrIf} $Passive == 1
    ${OrIf} $Updating == 1
      Call StartInstalledProgram
    ${EndIf}
  ${EndIf}
SectionEnd

; The new files are written beside the old ones: without room for them the
; install stops before anything is written, with no question even when
; passive, rather than at a write that fails halfway.
Function CheckFreeSpace
  SectionGetSize ${SecProgram} $2
  ; Some room to spare for the uninstaller and the file system's own needs.
  IntOp $2 $2 + 1024
  System::Call 'kernel32::GetDiskFreeSpaceExW(w "$INSTDIR", *l .r0, p 0, p 0) i .r1'
  ${If} $1 = 0
    Return
  ${EndIf}
  System::Int64Op $0 / 1024
  Pop $0
  System::Int64Op $0 < $2
  Pop $1
  ${If} $1 <> 0
    !insertmacro Note "Spazio insufficiente in $INSTDIR: servono $2 KiB, ce ne sono $0."
    Abort "Spazio insufficiente in $INSTDIR: servono $2 KiB, ce ne sono $0."
  ${EndIf}
FunctionEnd

; --- Uninstalling -----------------------------------------------------------------------

; "uninstall.exe /WATCH=<process id>": not an uninstall. A later launch of
; a version on probation asks for a watcher: two failed launches in a row
; roll it back, a healthy one ends the probation.
Function un.onInit
  SetShellVarContext current
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/WATCH=" $R1
  ${IfNot} ${Errors}
    Call un.WatchLaterLaunch
    Quit
  ${EndIf}
FunctionEnd

Function un.WatchLaterLaunch
  StrCpy $LogFile "$TEMP\${PRODUCT}-setup.log"
  ReadRegStr $R3 HKCU "${PROBATION_KEY}" "Version"
  ${If} $R3 != "${VERSION}"
    Return
  ${EndIf}
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${WATCHER_MUTEX}") p .s ?e'
  Pop $6
  Pop $WatcherMutex
  ${If} $6 = 183 ; ERROR_ALREADY_EXISTS: someone watches already
    System::Call 'kernel32::CloseHandle(p $WatcherMutex)'
    Return
  ${EndIf}
  ; PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE
  System::Call 'kernel32::OpenProcess(i 0x101001, i 0, i $R1) p .r8'
  ${If} $8 = 0
    System::Call 'kernel32::CloseHandle(p $WatcherMutex)'
    Return
  ${EndIf}
  Call un.WatchProgram
  ${If} $R9 == "healthy"
    Call un.EndProbation
  ${ElseIf} $R9 == "ended"
    WriteRegDWORD HKCU "${PROBATION_KEY}" "Failures" 0
  ${Else}
    ReadRegDWORD $R4 HKCU "${PROBATION_KEY}" "Failures"
    IntOp $R4 $R4 + 1
    ${If} $R4 >= 2
      Call un.RollBack
    ${Else}
      WriteRegDWORD HKCU "${PROBATION_KEY}" "Failures" $R4
      !insertmacro Note "${PRODUCT} ${VERSION} non è partito bene ($R9): la prossima volta rimetto la versione di prima."
    ${EndIf}
  ${EndIf}
  System::Call 'kernel32::CloseHandle(p $WatcherMutex)'
FunctionEnd

; A running copy is ended first (or, interactively, the user asked to close
; it), as the installer does: its files could not be removed under it. The
; Add/Remove entry and the shortcut stay while any of our files remain, so
; the user can still find and remove what is left.
Section "-un.${PRODUCT}"
  Call un.WaitForRunningCopy
  Delete "$INSTDIR\quorvan.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  ; What an installer that was ended midway may have left, and a previous
  ; version kept while the installed one is on probation.
  Call un.RemoveNewFiles
  RMDir /r "$INSTDIR\previous"
  DeleteRegKey HKCU "${PROBATION_KEY}"
  Delete "$INSTDIR\uninstall.exe"
  ${If} ${FileExists} "$INSTDIR\quorvan.exe"
  ${OrIf} ${FileExists} "$INSTDIR\WebView2Loader.dll"
  ${OrIf} ${FileExists} "$INSTDIR\uninstall.exe"
  ${OrIf} ${FileExists} "$INSTDIR\previous\*.*"
    DetailPrint "Non riesco a rimuovere tutti i file di $INSTDIR."
    SetErrorLevel 2
    Abort "Non riesco a rimuovere tutti i file di $INSTDIR."
  ${EndIf}
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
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
