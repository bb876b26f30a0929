/* The fixed parts of a patch, its numbers, the patch writer, and the
 * progress channel's throttle. */
#include "tests/engine/engine_test.h"

#include "engine/ips_format.h"
#include "engine/patch_writer.h"

namespace {

class format_test : public engine_test {
protected:
    /* Runs write on a writer over a new file; gives what reached the file. */
    template <typename F> bytes written(F write, int *result)
    {
        platform_file file = PLATFORM_NO_FILE;
        patch_writer out;
        bytes content;
        // Rows of a table all come through here with the same out.ips, so creating the file must
        // also empty it: the rows that expect no bytes follow one that left FF FF FF.
        EXPECT_TRUE(platform_create_exclusive(path("out.ips").c_str(), &file));
        // The flush after write stands on the left of the &&, so it runs even when write gave 0.
        // Bytes that a refused write had already put into the buffer would then reach the file and
        // fail the comparison. The && also turns the result into exactly 0 or 1.
        patch_writer_open(&out, file);
        *result = write(&out);
        *result = patch_writer_flush(&out) && *result;
        patch_writer_close(&out);
        platform_close(file);
        EXPECT_TRUE(read_whole_file(path("out.ips"), &content));
        return content;
    }
};

TEST_F(format_test, fixed_parts_are_written_byte_for_byte)
{
    // Three bytes hold at most 0xFFFFFF, which is therefore the largest truncation accepted.
    // 0x1000000 must give 0 and write nothing; keeping its low bits would write 00 00 00, a valid
    // cut to an empty file.
    struct row {
        const char *name;
        int (*write)(patch_writer *);
        int result;
        const char *hex;
    } rows[] = {
        {"header", [](patch_writer *o) { return write_ips_header(o); }, 1, "50 41 54 43 48"},
        {"end", [](patch_writer *o) { return write_ips_end(o); }, 1, "45 4F 46"},
        {"truncation 0", [](patch_writer *o) { return write_ips_truncation(o, 0); }, 1,
         "00 00 00"},
        {"truncation 512", [](patch_writer *o) { return write_ips_truncation(o, 512); }, 1,
         "00 02 00"},
        {"truncation 0xFFFFFF", [](patch_writer *o) { return write_ips_truncation(o, 0xFFFFFF); },
         1, "FF FF FF"},
        {"truncation 0x1000000",
         [](patch_writer *o) { return write_ips_truncation(o, 0x1000000); }, 0, ""},
        {"truncation 0xFFFFFFFF",
         [](patch_writer *o) { return write_ips_truncation(o, 0xFFFFFFFFu); }, 0, ""},
    };
    for (const row &r : rows) {
        int result = -1;
        bytes out = written(r.write, &result);
        EXPECT_EQ(result, r.result) << r.name;
        EXPECT_EQ(to_hex(out), to_hex(from_hex(r.hex))) << r.name;
    }
}

TEST(ips_numbers, three_and_two_byte_numbers_are_big_endian_and_keep_low_bits)
{
    struct row {
        uint32_t value;
        const char *three;
        const char *two;
    } rows[] = {
        {0, "00 00 00", "00 00"},
        {0x454F46, "45 4F 46", "4F 46"},
        {0x123456, "12 34 56", "34 56"},
        {0xFFFFFF, "FF FF FF", "FF FF"},
        {0x01ABCDEF, "AB CD EF", "CD EF"},
    };
    /* The first size bytes of a word whose byte i is bits 8i to 8i+7; no
     * bit above them may be set. */
    auto leading = [](uint64_t word, int size) {
        bytes out;
        // Shifting the bytes out of the word makes the check independent of the host's byte order.
        // For 0x123456 the three-byte word is 0x563412, whose lowest byte 12 comes first.
        for (int i = 0; i < size; i++)
            out.push_back((uint8_t)(word >> (8 * i)));
        EXPECT_EQ(word >> (8 * size), 0u);
        return out;
    };
    for (const row &r : rows) {
        bytes three = leading(ips_number3_bytes(r.value), 3);
        bytes two = leading(ips_number2_bytes(r.value), 2);
        EXPECT_EQ(to_hex(three), to_hex(from_hex(r.three))) << r.value;
        EXPECT_EQ(to_hex(two), to_hex(from_hex(r.two))) << r.value;
        EXPECT_EQ(get_ips_number3(three.data()), r.value & 0xFFFFFF) << r.value;
        EXPECT_EQ(get_ips_number2(two.data()), r.value & 0xFFFF) << r.value;
    }
}

/* Fields far beyond the buffer's size, of every size that crosses its end,
 * must reach the file in order and complete. */
TEST_F(format_test, patch_writer_keeps_order_across_its_buffer)
{
    bytes expected;
    int result = 0;
    bytes out = written(
        [&expected](patch_writer *o) {
            int ok = 1;
            uint32_t seed = 7;
            // Sizes run 1, 4, 13, 40, 121 and so on; the remainder keeps them at 70001 or less and
            // the added 1 keeps them above zero. The loop ends after three buffers' worth, or at
            // the first failed write.
            for (uint32_t size = 1; ok && expected.size() < 3 * PATCH_WRITER_BUFFER_SIZE;
                 size = size * 3 % 70001 + 1) {
                bytes field(size);
                for (uint8_t &b : field)
                    b = (uint8_t)(seed = seed * 1103515245u + 12345u) >> 8;
                expected.insert(expected.end(), field.begin(), field.end());
                ok = patch_writer_write(o, field.data(), size);
            }
            bytes huge(PATCH_WRITER_BUFFER_SIZE + 5, 0x5A);
            expected.insert(expected.end(), huge.begin(), huge.end());
            return ok && patch_writer_write(o, huge.data(), (uint32_t)huge.size());
        },
        &result);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(out == expected) << "sizes " << out.size() << " and " << expected.size();
}

TEST(progress_channel, percent_is_formed_in_64_bits)
{
    // Percents are rounded down: 3 of 8 is 37.5 and gives 37, and one byte short of the largest
    // total gives 99. In 32 bits 50000000 * 100 would already wrap, since 5000000000 is above
    // 4294967295.
    struct row {
        uint32_t position, total, percent;
    } rows[] = {
        {0, 8, 0},
        {3, 8, 37},
        {7, 8, 87},
        {8, 8, 100},
        {50000000, 100000000, 50},
        {0xFFFFFFFEu, 0xFFFFFFFFu, 99},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 100},
    };
    for (const row &r : rows)
        EXPECT_EQ(progress_percent(r.position, r.total), r.percent)
            << r.position << " of " << r.total;
}

TEST_F(engine_test, throttled_progress_sends_only_steps_of_five)
{
    // With the cell at 0, steps 3 and 4 are held back; 5 is sent and moves the cell to 5, so 9 is
    // held back and 10 is sent.
    const uint32_t steps[] = {0, 3, 4, 5, 9, 10, 100};
    uint32_t last = 0;
    for (uint32_t step : steps)
        send_progress(recording_front_end_window(front), UM_PROGRESS, step, &last,
                      ("step " + std::to_string(step)).c_str());
    // Without a cell there is no throttle: 100 goes out again although it was the last step sent,
    // and the cell stays at 100.
    send_progress(recording_front_end_window(front), UM_PROGRESS, 100, nullptr, nullptr);
    send_progress(recording_front_end_window(front), 1234, 7, nullptr, "other number");
    EXPECT_EQ(last, 100u);
    EXPECT_EQ(recording_front_end_lines(front),
              (std::vector<std::string>{"1027 5 step 5", "1027 10 step 10", "1027 100 step 100",
                                        "1027 100 null", "1234 7 other number"}));
}

TEST(progress_channel, no_window_sends_nothing_and_leaves_the_cell)
{
    // 50 is far enough above 3 to be due, so an unchanged cell shows that the missing window, not
    // the throttle, stopped the message.
    uint32_t last = 3;
    send_progress(nullptr, UM_PROGRESS, 50, &last, "text");
    send_progress(nullptr, UM_PROGRESS, 50, nullptr, "text");
    EXPECT_EQ(last, 3u);
    EXPECT_EQ(platform_send_message(nullptr, UM_START, 0, 0), 0);
}

/* The recorder answers like the window: 1, then 0 for a queued "no". */
TEST_F(engine_test, questions_are_answered_from_the_queue_then_yes)
{
    // 7 is neither answer, so a cell the recorder failed to fill would show. Two answers are
    // queued for three questions; the third gets the default 1.
    int32_t cells[3] = {7, 7, 7};
    job_question question = {QUESTION_OVERWRITE, "out.bin", "Overwrite?"};
    recording_front_end_queue_answer(front, 0);
    recording_front_end_queue_answer(front, 1);
    for (int32_t &cell : cells)
        platform_send_message(recording_front_end_window(front), UM_QUESTION, (uintptr_t)&cell,
                              (intptr_t)&question);
    EXPECT_EQ(cells[0], 0);
    EXPECT_EQ(cells[1], 1);
    EXPECT_EQ(cells[2], 1);
    EXPECT_EQ(recording_front_end_lines(front),
              (std::vector<std::string>{"1028 0 Overwrite?", "1028 0 Overwrite?",
                                        "1028 0 Overwrite?"}));
}

} // namespace
