/* Creation from inputs of several GiB, which a 32-bit process cannot map
 * whole: sparse files that differ only in their first MiB give the patch of
 * those differences, and any difference beyond what a record can reach
 * fails the creation. Slow (it reads GiBs of holes), so it has its own
 * executable. */
#include "tests/engine/engine_test.h"

namespace {

const uint64_t LARGE_SIZE = 0xC0000000ull + 12345; /* 3 GiB and an odd tail */

class large_file_test : public engine_test {
protected:
    void SetUp() override
    {
        engine_test::SetUp();
        ASSERT_TRUE(make_sparse_file(path("unmodified.bin"), LARGE_SIZE));
        ASSERT_TRUE(make_sparse_file(path("modified.bin"), LARGE_SIZE));
        ASSERT_TRUE(write_file_at(path("modified.bin"), 0x10, from_text("XYZ")));
        ASSERT_TRUE(write_file_at(path("modified.bin"), 0xF0000, bytes(300, 0x55)));
    }

    int run()
    {
        text[0] = '\0';
        recording_front_end_clear(front);
        return create_ips_patch(path("unmodified.bin").c_str(), path("modified.bin").c_str(),
                                path("patch.ips").c_str(), text,
                                recording_front_end_window(front), UM_PROGRESS);
    }

    const bytes records = from_hex("000010 0003 58595A . 0F0000 0000 012C 55");

    /* The bar follows the compared position through the equal GiBs: every
     * 5 % up to last, and "Complete" when the run succeeded. */
    static std::vector<std::string> steps_by_position(unsigned last, bool complete)
    {
        std::vector<std::string> lines = {progress_line(0, TEXT_GETTING_FILE_INFORMATION),
                                          progress_line(0, TEXT_CREATING)};
        for (unsigned step = 5; step <= last; step += 5)
            lines.push_back(progress_line(step, TEXT_CREATING));
        if (complete)
            lines.push_back(progress_line(100, TEXT_COMPLETE));
        return lines;
    }
};

TEST_F(large_file_test, differences_in_the_first_mib_give_their_patch)
{
    ASSERT_EQ(run(), 1) << text;
    EXPECT_EQ(to_hex(contents(path("patch.ips"))),
              to_hex(joined(joined(from_text("PATCH"), records), from_text("EOF"))));
    EXPECT_EQ(std::string(text), message_text(TEXT_IPS_FILE_CREATED, path("patch.ips")));
    EXPECT_EQ(recording_front_end_progress(front),
              steps_by_position(95, true));
}

TEST_F(large_file_test, a_difference_far_beyond_the_reach_of_records_fails)
{
    ASSERT_TRUE(write_file_at(path("modified.bin"), 0xB0000000ull, from_hex("01")));
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(std::string(text), message_text(TEXT_ERROR_DURING_CREATION));
    EXPECT_EQ(recording_front_end_progress(front),
              steps_by_position(90, false));
    EXPECT_EQ(to_hex(contents(path("patch.ips"))), to_hex(joined(from_text("PATCH"), records)));
}

} // namespace
