/* Bounded formatting: a text that does not fit is cut and still ends in a
 * terminating zero inside the buffer, never past it. */
#include <gtest/gtest.h>

#include <string.h>

#include "texts/texts.h"

TEST(format_text_table, cuts_at_the_capacity_and_terminates)
{
    char buffer[16];
    memset(buffer, 'x', sizeof buffer);
    int length = format_text(buffer, 8, "%s was patched", "C:\\work\\game.smc");
    EXPECT_EQ(7, length);
    EXPECT_STREQ("C:\\work", buffer);
    EXPECT_EQ('x', buffer[8]); /* nothing written past the capacity */
}

TEST(format_text_table, fits_exactly)
{
    char buffer[12];
    EXPECT_EQ(11, format_text(buffer, sizeof buffer, "%s.%d", "abcdefgh", 42));
    EXPECT_STREQ("abcdefgh.42", buffer);
}
