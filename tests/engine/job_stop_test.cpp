/* A stop requested while a job writes takes effect before its next write,
 * however little of its inputs the job has read since its last look by
 * position: a patch of long run-length records writes 8 KiB of target per
 * byte of patch, a dense patch three bytes per compared byte. The stop is
 * asked at a progress step, a moment of the job that is certain (what the
 * job had gathered is written before each step), and nothing may reach the
 * file after it. */
#include "tests/engine/engine_test.h"

#include "engine/job_stop.h"

namespace {

/* The bytes of content that hold value. */
size_t count_of(const bytes &content, uint8_t value)
{
    size_t count = 0;
    for (uint8_t b : content)
        count += b == value;
    return count;
}

class job_stop_test : public engine_test {
protected:
    void TearDown() override
    {
        clear_job_stop();
        engine_test::TearDown();
    }

    /* The engine's runs as the fixture's, with the hook kept: the
     * fixture's runs forget it. */
    int apply_with_hook(const bytes &target, const bytes &patch)
    {
        EXPECT_TRUE(write_whole_file(path("target.bin"), target));
        EXPECT_TRUE(write_whole_file(path("patch.ips"), patch));
        return apply_ips_patch(path("target.bin").c_str(), path("patch.ips").c_str(), text,
                               recording_front_end_window(front), UM_PROGRESS);
    }

    int create_with_hook(const bytes &unmodified, const bytes &modified)
    {
        EXPECT_TRUE(write_whole_file(path("unmodified.bin"), unmodified));
        EXPECT_TRUE(write_whole_file(path("modified.bin"), modified));
        result = ENGINE_RESULT_EMPTY;
        int ok = create_ips_patch_with_result(
            path("unmodified.bin").c_str(), path("modified.bin").c_str(),
            path("patch.ips").c_str(), path("patch.ips").c_str(), &result,
            recording_front_end_window(front), UM_PROGRESS);
        format_engine_result(text, &result);
        return ok;
    }
};

/* 256 run-length records of 65,535 bytes of 0xAA, one after the other, 2 KiB
 * of patch that write 16 MiB: they lie between two progress steps, among
 * records of one byte that keep rewriting the target's last byte. */
TEST_F(job_stop_test, an_apply_writes_nothing_after_the_stop)
{
    const bytes one_byte = from_hex("FFFEFF 0001 00");
    bytes patch = from_text("PATCH");
    for (int i = 0; i < 1000; i++)
        patch = joined(patch, one_byte);
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t offset = i * 0xFFFFu;
        bytes record = {(uint8_t)(offset >> 16), (uint8_t)(offset >> 8), (uint8_t)offset, 0, 0,
                        0xFF, 0xFF, 0xAA};
        patch = joined(patch, record);
    }
    for (int i = 0; i < 15000; i++)
        patch = joined(patch, one_byte);
    patch = joined(patch, from_text("EOF"));
    /* The step at 5 % comes among the first records of one byte, before
     * any of the long ones (the target cannot be read meanwhile: Windows
     * holds it for the engine alone); the next, at 10 %, only after them. */
    ASSERT_LT(patch.size() / 20, 5u + 1000 * 6);
    ASSERT_GT(patch.size() / 10, 5u + 1000 * 6 + 256 * 8);
    recording_front_end_on_progress(front, 5, [] { request_job_stop(); });
    EXPECT_EQ(apply_with_hook(bytes(256u * 0xFFFFu, 0), patch), 0) << "the whole patch was applied";
    EXPECT_EQ(std::string(text), "");
    EXPECT_EQ(count_of(contents(path("target.bin")), 0xAA), 0u)
        << "bytes of the long records written after the stop";
}

/* Every other byte differs over 16 MiB: a patch of 48 MiB. */
TEST_F(job_stop_test, a_create_writes_nothing_after_the_stop)
{
    bytes unmodified(0x1000000, 0);
    bytes modified = unmodified;
    for (size_t i = 0; i < modified.size(); i += 2)
        modified[i] = 1;
    uint64_t written_at_stop = 0;
    recording_front_end_on_progress(front, 5, [&] {
        /* What the writer held was written before the step was sent. */
        EXPECT_TRUE(file_size_of(path("patch.ips"), &written_at_stop));
        request_job_stop();
    });
    EXPECT_EQ(create_with_hook(unmodified, modified), 0) << "the whole patch was written";
    EXPECT_EQ(std::string(text), "");
    uint64_t written = 0;
    ASSERT_TRUE(file_size_of(path("patch.ips"), &written));
    EXPECT_GT(written_at_stop, 0u);
    EXPECT_EQ(written, written_at_stop) << "bytes written after the stop";
    EXPECT_EQ(result.beyond_reach, 0) << "a stop is no failure of reach";
    EXPECT_EQ(result.stopped, 1);
}

} // namespace
