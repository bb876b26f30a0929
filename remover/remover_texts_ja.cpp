/* The settings remover's texts, Japanese edition. Written in UTF-8 and
 * compiled into code page 932 (-fexec-charset=CP932). */
#include "remover/remover_texts.h"

const char REMOVER_CAPTION[] = "Tavrix アンインストーラー";
const char REMOVER_QUESTION[] = "Tavrixの設定ファイル%sを削除しますか？";
const char REMOVER_COMPLETION[] = "削除が完了しました。";
