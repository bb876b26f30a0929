; The Japanese edition's own texts; the pages are NSIS's Japanese ones.
LangString PROGRAM_RUNNING ${LANG_JAPANESE} "Tavrix が実行中です。Tavrix を終了してから [再試行] を選ぶと続行し、[キャンセル] を選ぶと中止します。"
LangString SETUP_DESCRIPTION ${LANG_JAPANESE} "Tavrix セットアップ"
