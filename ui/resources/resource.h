/* Identifiers of the patch tool's dialogs, controls, commands, menu and
 * icons, shared by both editions' resource scripts and the window code. */
#ifndef TAVRIX_RESOURCE_H
#define TAVRIX_RESOURCE_H

/* Dialogs */
#define IDD_MAIN 101
#define IDD_ABOUT 102

/* Main window controls (IDOK, 1, is the action button) */
#define IDC_LABEL1 1000
#define IDC_PATH1 1001
#define IDC_BROWSE1 1002
#define IDC_LABEL2 1003
#define IDC_PATH2 1004
#define IDC_BROWSE2 1005
#define IDC_OPERATION 1008
#define IDC_STATUS 1009
#define IDC_PROGRESS 1010
#define IDC_OPERATION_LABEL 1012
#define IDC_PARAMETERS 1013

/* About box controls */
#define IDC_VERSION 1000

/* Commands: 40001-40003 and 40008 are on the menu, 40004-40007 only reach
 * the window as commands (the browse buttons send 40006 and 40007). */
#define IDM_EXIT 40001
#define IDM_TOPMOST 40002
#define IDM_ABOUT 40003
#define IDM_MODE_APPLY 40004
#define IDM_MODE_CREATE 40005
#define IDM_BROWSE1 40006
#define IDM_BROWSE2 40007
#define IDM_CHECK 40008 /* File > Check files...: checksums, nothing written */

/* Icons and menu */
#define IDI_APP 201
#define IDI_BROWSE 202
#define IDI_IPS_DOCUMENT 203
#define IDR_MAIN_MENU 210

#endif
