; The English edition's own texts; the pages are NSIS's English ones.
LangString PROGRAM_RUNNING ${LANG_ENGLISH} "Tavrix is running. Close Tavrix, then choose Retry to go on, or Cancel to stop."
LangString SETUP_DESCRIPTION ${LANG_ENGLISH} "Tavrix setup"
