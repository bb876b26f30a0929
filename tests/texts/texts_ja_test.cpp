/* The Japanese table must reach the program in code page 932, with the
 * half-width katakana as single bytes; a build that lost the execution
 * character set would store UTF-8 and show mojibake. */
#include <gtest/gtest.h>

#include <string.h>

#include "texts/texts.h"

namespace {

struct expected_text {
    text_role role;
    const char *bytes;
};

const expected_text CASES[] = {
    {TEXT_COMPLETE, "\x8a\xae\x97\xb9"},
    {TEXT_GETTING_FILE_INFORMATION,
     "\xcc\xa7\xb2\xd9\x8f\xee\x95\xf1\x82\xf0\x8e\xe6\x93\xbe\x92\x86..."},
    /* the two "not an IPS file" roles differ only in the space after %s */
    {TEXT_ENGINE_NOT_AN_IPS_FILE,
     "%s\x82\xcd\x81\x41IPS\xcc\xa7\xb2\xd9\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42"},
    {TEXT_OPERATION_NOT_AN_IPS_FILE,
     "%s \x82\xcd\x81\x41IPS\xcc\xa7\xb2\xd9\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42"},
    {TEXT_CREATE_BUTTON, "\x8d\xec\x90\xac(&C)"},
    /* a status text in half-width katakana, as the others */
    {TEXT_COPYING, "\xba\xcb\xdf\xb0\x92\x86..."},
    {TEXT_CLOSE_DURING_JOB,
     "\x8f\x88\x97\x9d\x82\xf0\x8e\xc0\x8d\x73\x92\x86\x82\xc5\x82\xb7\x81\x42\x92\x86\x8e\x7e"
     "\x82\xb5\x82\xc4Tavrix\x82\xf0\x8f\x49\x97\xb9\x82\xb5\x82\xc4\x82\xe0\x82\xe6\x82\xeb"
     "\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9?"},
    {TEXT_APPLY_BROWSE1_NAME, "IPS\xcc\xa7\xb2\xd9\x82\xf0\x8e" "Q\x8f\xc6"},
    {TEXT_ALREADY_EXISTS_OVERWRITE,
     "%s \x82\xcd\x81\x41\x82\xb7\x82\xc5\x82\xc9\x91\xb6\x8d\xdd\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x42\n"
     "\x8f\xe3\x8f\x91\x82\xab\x82\xb5\x82\xc4\x82\xe0\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48"},
};

TEST(japanese_texts, are_stored_in_code_page_932)
{
    for (const expected_text &c : CASES) {
        SCOPED_TRACE(c.role);
        EXPECT_STREQ(c.bytes, text_of(c.role));
    }
}

TEST(japanese_texts, every_role_has_a_text)
{
    for (int role = 0; role < TEXT_ROLE_COUNT; role++)
        EXPECT_GT(strlen(text_of((text_role)role)), 0u) << "role " << role;
}

}
