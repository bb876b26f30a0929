/* The Japanese edition's texts. This file is UTF-8; the build compiles it
 * with -fexec-charset=CP932, so the strings are stored in code page 932 and
 * the half-width katakana take one byte each, as the system shows them. */
#include "texts/texts.h"

static const char *const TEXTS[TEXT_ROLE_COUNT] = {
    /* TEXT_GETTING_FILE_INFORMATION */ "ﾌｧｲﾙ情報を取得中...",
    /* TEXT_PROCESSING_PATCH */ "ﾊﾟｯﾁ処理中...",
    /* TEXT_CREATING */ "作成中...",
    /* TEXT_COMPLETE */ "完了",
    /* TEXT_COPYING */ "ｺﾋﾟｰ中...",
    /* TEXT_PATCHED_SUCCESSFULLY */ "%sは正常にﾊﾟｯﾁされました。",
    /* TEXT_IPS_FILE_CREATED */ "IPSﾌｧｲﾙ %s を作成しました。",
    /* TEXT_MEMORY_ALLOCATION_FAILED */ "ﾒﾓﾘｰの確保に失敗しました。",
    /* TEXT_COULD_NOT_BE_OPENED */ "%sを開けません。",
    /* TEXT_COULD_NOT_GET_FILE_SIZE */ "ﾌｧｲﾙのｻｲｽﾞを取得できません。",
    /* TEXT_FILE_LARGER_THAN_4GB */ "ｻｲｽﾞが4GBを超えるﾌｧｲﾙを処理することはできません。",
    /* TEXT_ENGINE_NOT_AN_IPS_FILE */ "%sは、IPSﾌｧｲﾙではありません。",
    /* TEXT_COULD_NOT_OPEN_FOR_WRITING */ "%sを書き込みﾓｰﾄﾞで開けません。",
    /* TEXT_EOF_NOT_FOUND */ "EOFが見つかりません。",
    /* TEXT_TRUNCATE_INVALID */ "Truncate情報が不正です。",
    /* TEXT_FILE_WRITING_FAILED */ "ﾌｧｲﾙへの書き込みに失敗しました。",
    /* TEXT_COULD_NOT_CREATE_NEW_FILE */ "新規ﾌｧｲﾙを作成できません。",
    /* TEXT_ERROR_DURING_CREATION */ "作成中にｴﾗｰが発生しました。",
    /* TEXT_OPERATION_NOT_AN_IPS_FILE */ "%s は、IPSﾌｧｲﾙではありません。",
    /* TEXT_DOES_NOT_EXIST */ "%s は、存在しません。",
    /* TEXT_FULL_PATH_TOO_LONG */ "ﾌﾙﾊﾟｽ名 %s は、長すぎます。",
    /* TEXT_PATHS_ARE_THE_SAME */ "2つのﾌｧｲﾙのﾌﾙﾊﾟｽ名 %s が同じです。",
    /* TEXT_ALREADY_EXISTS_OVERWRITE */ "%s は、すでに存在しています。\n上書きしてもよろしいですか？",
    /* TEXT_CONFIRM_CREATE */
    "変更前のﾌｧｲﾙ\n%s\nを変更後のﾌｧｲﾙ\n%s\nにﾊﾟｯﾁを行うIPSﾌｧｲﾙ\n%s\nを作成します。\nよろしいですか?",
    /* TEXT_CONFIRM_APPLY */
    "ﾊﾟｯﾁするﾌｧｲﾙ\n%s\nのｺﾋﾟｰ\n%s\nを作成し、このﾌｧｲﾙをIPSﾌｧｲﾙ\n%s\nでﾊﾟｯﾁします。\nよろしいですか?",
    /* TEXT_FILE_COULD_NOT_BE_COPIED */ "ﾌｧｲﾙをｺﾋﾟｰできません。",
    /* TEXT_MODE_APPLY_ITEM */ "IPSﾊﾟｯﾁ",
    /* TEXT_MODE_CREATE_ITEM */ "IPSﾌｧｲﾙ作成",
    /* TEXT_APPLY_LABEL1 */ "IPSﾌｧｲﾙ",
    /* TEXT_APPLY_LABEL2 */ "ﾊﾟｯﾁするﾌｧｲﾙ",
    /* TEXT_APPLY_BUTTON */ "適用(&P)",
    /* TEXT_CREATE_LABEL1 */ "変更前のﾌｧｲﾙ",
    /* TEXT_CREATE_LABEL2 */ "変更後のﾌｧｲﾙ",
    /* TEXT_CREATE_BUTTON */ "作成(&C)",
    /* TEXT_APPLY_BROWSE1_NAME */ "IPSﾌｧｲﾙを参照",
    /* TEXT_APPLY_BROWSE2_NAME */ "ﾊﾟｯﾁするﾌｧｲﾙを参照",
    /* TEXT_CREATE_BROWSE1_NAME */ "変更前のﾌｧｲﾙを参照",
    /* TEXT_CREATE_BROWSE2_NAME */ "変更後のﾌｧｲﾙを参照",
    /* TEXT_CLOSE_DURING_JOB */ "処理を実行中です。中止してTavrixを終了してもよろしいですか?",
    /* TEXT_STOPPING */ "中止しています...",
    /* TEXT_INPUT_CHANGED */ "読み込み中に入力ﾌｧｲﾙが変更されました: %s",
    /* TEXT_BEYOND_IPS_REACH */
    "ﾌｧｲﾙの相違がｵﾌｾｯﾄ0x%Xにあり、IPSで扱える16MiBを超えています。",
};

const char *text_of(enum text_role role)
{
    return TEXTS[role];
}
