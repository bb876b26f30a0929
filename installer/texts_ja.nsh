; The Japanese edition's own texts; the pages are NSIS's Japanese ones.
LangString PROGRAM_RUNNING ${LANG_JAPANESE} "Tavrix が実行中です。Tavrix を終了してから [再試行] を選ぶと続行し、[キャンセル] を選ぶと中止します。"
LangString SETUP_DESCRIPTION ${LANG_JAPANESE} "Tavrix セットアップ"
; The components page's option, and the description of .ips files that
; the shell shows.
LangString SECTION_IPS_FILES ${LANG_JAPANESE} ".ips ファイルを Tavrix で開く"
LangString IPS_FILE_DESCRIPTION ${LANG_JAPANESE} "IPS パッチ ファイル"
