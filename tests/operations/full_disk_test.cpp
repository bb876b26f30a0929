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
