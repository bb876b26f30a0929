// Writes that fail part-way, as on a full disk (native only, through the
// POSIX stand-in's failure injection): the half-written output is deleted
// and the inputs keep their content.
#include "tests/operations/operations_fixture.h"

#include "platform/posix/fault_injection.h"

namespace {

TEST_F(operations_test, a_write_that_fails_part_way_leaves_no_half_written_output)
{
    // The failing write is the first, one in the middle or the last of a
    // good run's writes; "short" ones report fewer bytes instead of failing.
    // The big files change in every byte of a megabyte, so that the patch
    // and the patched copy each take several writes; big.ips makes that
    // change in plain records.
    const uint32_t big = 1u << 20;
    auto put_big_files = [this]() {
        bytes unmodified(big);
        bytes modified(big);
        bytes patch = from_text("PATCH");
        for (uint32_t i = 0; i < big; i++) {
            unmodified[i] = (uint8_t)(i % 251);
            modified[i] = (uint8_t)(unmodified[i] ^ 0x80);
        }
        for (uint32_t offset = 0; offset < big; offset += 0xFFFF) {
            const uint32_t n = big - offset < 0xFFFF ? big - offset : 0xFFFF;
            const uint8_t fields[5] = {(uint8_t)(offset >> 16), (uint8_t)(offset >> 8),
                                       (uint8_t)offset, (uint8_t)(n >> 8), (uint8_t)n};
            patch.insert(patch.end(), fields, fields + 5);
            patch.insert(patch.end(), modified.begin() + offset, modified.begin() + offset + n);
        }
        put("m/big.smc", unmodified);
        put("m/big2.smc", modified);
        put("r/big.smc", unmodified);
        put("p/big.ips", joined(patch, from_text("EOF")));
    };
    const struct {
        int mode;
        const char *first;
        const char *second;
        const char *output;
        int which; // 0 first, 1 middle, 2 last
        int short_write;
        enum text_role role;
    } rows[] = {
        {MODE_CREATE, "m/big.smc", "m/big2.smc", "m/big2.ips", 0, 0, TEXT_ERROR_DURING_CREATION},
        {MODE_CREATE, "m/big.smc", "m/big2.smc", "m/big2.ips", 1, 0, TEXT_ERROR_DURING_CREATION},
        {MODE_CREATE, "m/big.smc", "m/big2.smc", "m/big2.ips", 2, 1, TEXT_ERROR_DURING_CREATION},
        {MODE_APPLY, "p/big.ips", "r/big.smc", "p/big.smc", 0, 0, TEXT_FILE_WRITING_FAILED},
        {MODE_APPLY, "p/big.ips", "r/big.smc", "p/big.smc", 1, 1, TEXT_FILE_WRITING_FAILED},
        {MODE_APPLY, "p/big.ips", "r/big.smc", "p/big.smc", 2, 1, TEXT_FILE_WRITING_FAILED},
    };
    for (const auto &row : rows) {
        TearDown();
        SetUp();
        make_world();
        put_big_files();
        const uint64_t writes_before = posix_write_calls();
        ASSERT_EQ(1u, run(row.mode, at(row.first), at(row.second), 0));
        const uint32_t writes = (uint32_t)(posix_write_calls() - writes_before);
        // First, middle and last must be three different writes.
        ASSERT_GE(writes, 3u) << row.output;
        ASSERT_TRUE(platform_delete_file(at(row.output).c_str()));
        const uint32_t good_writes = row.which == 0 ? 0 : row.which == 1 ? writes / 2 : writes - 1;
        const bytes first_before = state_of(row.first);
        const bytes second_before = state_of(row.second);
        if (row.short_write)
            posix_short_write_after(good_writes, 0);
        else
            posix_fail_write_after(good_writes);
        const uint32_t result = run(row.mode, at(row.first), at(row.second));
        posix_reset_faults();

        EXPECT_EQ(0u, result) << row.output << " " << good_writes;
        ASSERT_FALSE(lines().empty());
        EXPECT_EQ(std::string("1026 0 ") + text_of(row.role), lines().back())
            << row.output << " " << good_writes;
        EXPECT_FALSE(file_exists(at(row.output))) << row.output << " " << good_writes;
        EXPECT_TRUE(first_before == state_of(row.first)) << row.first;
        EXPECT_TRUE(second_before == state_of(row.second)) << row.second;
    }
}

} // namespace

namespace {

// The same failures with an old output of that name, which the run was
// allowed to replace (the old copy of an apply read-only, as a user may keep
// it), and a second hard link to it: both keep their bytes and state, and
// nothing is left beside them. A read that fails (the patch, once copied)
// ends the same way.
TEST_F(operations_test, a_write_or_read_that_fails_leaves_the_old_output_as_it_was)
{
    enum { WRITE_FAILS, WRITE_IS_SHORT, READ_FAILS };
    const struct {
        int mode;
        int fault;
        int which; // 0 first, 2 last of a good run's writes; reads: which read
        enum text_role role;
        const char *named; // or null
    } rows[] = {
        {MODE_CREATE, WRITE_FAILS, 0, TEXT_ERROR_DURING_CREATION, nullptr},
        {MODE_CREATE, WRITE_IS_SHORT, 2, TEXT_ERROR_DURING_CREATION, nullptr},
        {MODE_APPLY, WRITE_FAILS, 0, TEXT_FILE_WRITING_FAILED, nullptr},
        {MODE_APPLY, WRITE_IS_SHORT, 2, TEXT_FILE_WRITING_FAILED, nullptr},
        // The first read is the IPS probe's, the second the engine's.
        {MODE_APPLY, READ_FAILS, 1, TEXT_ENGINE_NOT_AN_IPS_FILE, "p/fix.ips"},
    };
    for (const auto &row : rows) {
        TearDown();
        SetUp();
        make_world();
        const int apply = row.mode == MODE_APPLY;
        const job_paths job = standard_job(row.mode);
        const std::string &first = job.first, &second = job.second, &output = job.output;
        const uint64_t writes_before = posix_write_calls();
        ASSERT_EQ(1u, run(row.mode, first, second, 0));
        const uint32_t writes = (uint32_t)(posix_write_calls() - writes_before);
        ASSERT_TRUE(write_whole_file(output, from_text("old output")));
        ASSERT_TRUE(make_hard_link(output, at("f/link")));
        if (apply) {
            ASSERT_TRUE(set_read_only(output, 1));
        }
        const std::vector<std::string> before = snapshot();
        if (row.fault == WRITE_FAILS)
            posix_fail_write_after(row.which == 0 ? 0 : writes - 1);
        else if (row.fault == WRITE_IS_SHORT)
            posix_short_write_after(row.which == 0 ? 0 : writes - 1, 0);
        else
            posix_fail_read_after(row.which);
        const uint32_t result = run(row.mode, first, second);
        posix_reset_faults();

        EXPECT_EQ(0u, result) << output << " " << row.fault;
        const std::string text =
            row.named != nullptr ? text_with(row.role, at(row.named)) : text_of(row.role);
        ASSERT_FALSE(lines().empty());
        EXPECT_EQ("1026 0 " + text, lines().back()) << output << " " << row.fault;
        EXPECT_EQ(before, snapshot()) << output << " " << row.fault;
        set_read_only(output, 0);
    }
}

} // namespace
