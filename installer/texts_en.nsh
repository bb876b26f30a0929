; The English edition's own texts; the pages are NSIS's English ones.
LangString PROGRAM_RUNNING ${LANG_ENGLISH} "Tavrix is running. Close Tavrix, then choose Retry to go on, or Cancel to stop."
LangString SETUP_DESCRIPTION ${LANG_ENGLISH} "Tavrix setup"
; The components page's option, and the description of .ips files that
; the shell shows.
LangString SECTION_IPS_FILES ${LANG_ENGLISH} "Open .ips files with Tavrix"
LangString IPS_FILE_DESCRIPTION ${LANG_ENGLISH} "IPS patch file"
