; The installer of one edition of Tavrix, for the current user only: the
; patch tool, the settings remover, a Start-menu shortcut and an entry in the
; user's list of installed programs. Built by installer/CMakeLists.txt, which
; defines:
;   EDITION         en or ja: the language of every page and message
;   VERSION_LABEL   0.71, as the about box shows it
;   VERSION_FULL    0.71.0.0, as the version resource of tavrix.exe holds it
;   VERSION_MAJOR, VERSION_MINOR
;   PROGRAM_FOLDER  the build tree holding tavrix.exe and tavrix-uninstaller.exe
;   ICON            the program's icon, for the installer and the uninstaller
;   OUTFILE         the installer to write
; The script is UTF-8 (makensis -INPUTCHARSET UTF8); the installer is a
; Unicode one, so its Japanese pages read right on any system.

Unicode true
; Nothing in the output depends on when or where it was built: file times
; are not stored, and only file names (not source paths) go in.
SetDateSave off
SetCompressor /SOLID lzma
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include Integration.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrix"
; The name the running patch tool's single-instance guard carries.
!define PROGRAM_MUTEX "TAVRIX_MUTEX"
!define SYNCHRONIZE 0x00100000
; Opening .ips files with Tavrix, for the current user only: a program
; identifier of ours below the user's classes, listed in the extension's
; open-with list, and the extension's default only where no other program
; is the default.
!define CLASSES "Software\Classes"
!define PROGID "Korvane.Tavrix.ips"
; The user's own choice in Explorer's "Open with", which outranks every
; default.
!define USER_CHOICE "Software\Microsoft\Windows\CurrentVersion\Explorer\FileExts\.ips\UserChoice"

Name "Tavrix"
OutFile "${OUTFILE}"
; Per user, without elevation: the program, the uninstaller and the settings
; remover it starts all run as the user whose settings they touch.
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Tavrix"
; An install over an earlier one goes to the same folder.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Tavrix ${VERSION_LABEL}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
; Cancel asks first (in the edition's language) before the installer quits.
!define MUI_ABORTWARNING

; Each page's caption is the window's caption followed by the page's own,
; which the pages set to a single space; their show functions put the
; caption back without it.
!define MUI_PAGE_CUSTOMFUNCTION_SHOW caption_without_page_text
; The components page offers the file association (checked; a silent
; install takes it too); the finish page offers to start the program as
; the Start-menu shortcut does, with NSIS's own "Run Tavrix" text.
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_CUSTOMFUNCTION_SHOW caption_without_page_text
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_CUSTOMFUNCTION_SHOW caption_without_page_text
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_SHOW caption_without_page_text
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION run_installed_program
!insertmacro MUI_PAGE_FINISH
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.caption_without_page_text
!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.caption_without_page_text
!insertmacro MUI_UNPAGE_INSTFILES
; When the progress pages' work is done, the caption is set again, followed
; by the text for a finished page: here a variable left empty (.onInit), so
; nothing follows (an empty text would bring back the default ": Completed").
Var finished_page_caption
SubCaption 4 "$finished_page_caption"
UninstallSubCaption 2 "$finished_page_caption"

!if ${EDITION} == "ja"
    !insertmacro MUI_LANGUAGE "Japanese"
    !define EDITION_LANGUAGE ${LANG_JAPANESE}
!else
    !insertmacro MUI_LANGUAGE "English"
    !define EDITION_LANGUAGE ${LANG_ENGLISH}
!endif
!include "texts_${EDITION}.nsh"

Function caption_without_page_text
    SendMessage $HWNDPARENT ${WM_SETTEXT} 0 "STR:$(^SetupCaption)"
FunctionEnd

Function un.caption_without_page_text
    SendMessage $HWNDPARENT ${WM_SETTEXT} 0 "STR:$(^UninstallCaption)"
FunctionEnd

VIProductVersion "${VERSION_FULL}"
VIFileVersion "${VERSION_FULL}"
VIAddVersionKey /LANG=${EDITION_LANGUAGE} "ProductName" "Tavrix"
VIAddVersionKey /LANG=${EDITION_LANGUAGE} "CompanyName" "Korvane"
VIAddVersionKey /LANG=${EDITION_LANGUAGE} "LegalCopyright" "Copyright (C) Korvane"
VIAddVersionKey /LANG=${EDITION_LANGUAGE} "FileDescription" "$(SETUP_DESCRIPTION)"
VIAddVersionKey /LANG=${EDITION_LANGUAGE} "FileVersion" "${VERSION_FULL}"
VIAddVersionKey /LANG=${EDITION_LANGUAGE} "ProductVersion" "${VERSION_FULL}"

; While the patch tool runs (its guard exists), its files cannot be replaced
; or removed: say so and let the user close it and retry, or cancel. A
; silent run cancels. Leaves 1 in $0 when the program is closed, 0 when the
; user cancelled.
!macro WAIT_UNTIL_PROGRAM_CLOSED prefix
Function ${prefix}wait_until_program_closed
    Push $1
    StrCpy $0 1
    ${Do}
        System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${PROGRAM_MUTEX}") p .r1'
        ${If} $1 P= 0
            ${Break}
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p r1)'
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(PROGRAM_RUNNING)" /SD IDCANCEL IDRETRY retry
        StrCpy $0 0
        ${Break}
        retry:
    ${Loop}
    Pop $1
FunctionEnd
!macroend
!insertmacro WAIT_UNTIL_PROGRAM_CLOSED ""
!insertmacro WAIT_UNTIL_PROGRAM_CLOSED "un."

Function .onInit
    SetShellVarContext current
    StrCpy $finished_page_caption ""
    Call wait_until_program_closed
    ${If} $0 == 0
        SetErrorLevel 2
        Quit
    ${EndIf}
FunctionEnd

Function un.onInit
    SetShellVarContext current
    StrCpy $finished_page_caption ""
    Call un.wait_until_program_closed
    ${If} $0 == 0
        SetErrorLevel 2
        Quit
    ${EndIf}
FunctionEnd

Section "Tavrix"
    SectionIn RO
    ; The program may have been started while the pages were shown.
    Call wait_until_program_closed
    ${If} $0 == 0
        Abort "$(PROGRAM_RUNNING)"
    ${EndIf}
    ; Only the program files are replaced: the settings, in the user's
    ; application data or a tavrix.ini in this folder, stay as they are.
    SetOutPath "$INSTDIR"
    File "${PROGRAM_FOLDER}/tavrix.exe"
    File "${PROGRAM_FOLDER}/tavrix-uninstaller.exe"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; An installed program keeps its settings in the user's application
    ; data (/i), where the settings remover looks. The shortcut starts in
    ; the install folder.
    CreateShortcut "$SMPROGRAMS\Tavrix.lnk" "$INSTDIR\tavrix.exe" "/i"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Tavrix"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION_LABEL}"
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "VersionMajor" ${VERSION_MAJOR}
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "VersionMinor" ${VERSION_MINOR}
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Korvane"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavrix.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; Takes our registration away again, leaving what other programs set: the
; extension's default only while it still names us, the extension's keys
; only when nothing else is left in them.
!macro REMOVE_IPS_REGISTRATION
    ReadRegStr $0 HKCU "${CLASSES}\.ips" ""
    ${If} $0 == "${PROGID}"
        DeleteRegValue HKCU "${CLASSES}\.ips" ""
    ${EndIf}
    DeleteRegValue HKCU "${CLASSES}\.ips\OpenWithProgids" "${PROGID}"
    DeleteRegKey /ifempty HKCU "${CLASSES}\.ips\OpenWithProgids"
    DeleteRegKey /ifempty HKCU "${CLASSES}\.ips"
    DeleteRegKey HKCU "${CLASSES}\${PROGID}"
    ${NotifyShell_AssocChanged}
!macroend

Section "$(SECTION_IPS_FILES)" SECTION_IPS_FILES
    WriteRegStr HKCU "${CLASSES}\${PROGID}" "" "$(IPS_FILE_DESCRIPTION)"
    WriteRegStr HKCU "${CLASSES}\${PROGID}\DefaultIcon" "" "$INSTDIR\tavrix.exe,0"
    WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\tavrix.exe" /i "%1"'
    WriteRegStr HKCU "${CLASSES}\.ips\OpenWithProgids" "${PROGID}" ""
    ; Another program's default, for this user or for all users, or the
    ; user's own choice, stays; an earlier install's default is ours.
    ReadRegStr $0 HKCU "${CLASSES}\.ips" ""
    ReadRegStr $1 HKLM "${CLASSES}\.ips" ""
    ReadRegStr $2 HKCU "${USER_CHOICE}" "ProgId"
    ${If} $0 == ""
    ${OrIf} $0 == "${PROGID}"
        ${If} $1 == ""
        ${OrIf} $1 == "${PROGID}"
            ${If} $2 == ""
            ${OrIf} $2 == "${PROGID}"
                WriteRegStr HKCU "${CLASSES}\.ips" "" "${PROGID}"
            ${EndIf}
        ${EndIf}
    ${EndIf}
    ${NotifyShell_AssocChanged}
SectionEnd

; An install over an earlier one with the option cleared turns the
; association off.
Section "-keep_ips_files_unregistered"
    ${IfNot} ${SectionIsSelected} ${SECTION_IPS_FILES}
        !insertmacro REMOVE_IPS_REGISTRATION
    ${EndIf}
SectionEnd

; The finish page's option: the program as the Start-menu shortcut starts
; it, in its folder, with its settings in the user's application data.
Function run_installed_program
    SetOutPath "$INSTDIR"
    Exec '"$INSTDIR\tavrix.exe" /i'
FunctionEnd

Section "Uninstall"
    ; The settings remover asks its own question (No keeps the settings)
    ; and is waited for while its files are still here. A silent uninstall
    ; asks nothing, so it leaves the settings in place.
    ${IfNot} ${Silent}
    ${AndIf} ${FileExists} "$INSTDIR\tavrix-uninstaller.exe"
        ExecWait '"$INSTDIR\tavrix-uninstaller.exe"'
    ${EndIf}
    Call un.wait_until_program_closed
    ${If} $0 == 0
        Abort "$(PROGRAM_RUNNING)"
    ${EndIf}
    Delete "$INSTDIR\tavrix.exe"
    Delete "$INSTDIR\tavrix-uninstaller.exe"
    ; Settings of the program started without /i lie next to it.
    Delete "$INSTDIR\tavrix.ini"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Tavrix.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    !insertmacro REMOVE_IPS_REGISTRATION
SectionEnd
