/* Failures of the platform that real files rarely give: failed and short
 * writes, failed seeks, a failed end of file, failed reads and allocation,
 * injected into the POSIX stand-in. Whatever fails, the run fails with its
 * message, no "Complete" is sent, and no message follows the failure. */
#include "tests/engine/engine_test.h"

#include "engine/file_view.h"
#include "platform/posix/fault_injection.h"
#include "platform/handler_window.h"

namespace {

class fault_test : public engine_test {
protected:
    void TearDown() override
    {
        posix_reset_faults();
        engine_test::TearDown();
    }
};

bytes with_header(const char *records) { return joined(from_text("PATCH"), from_hex(records)); }

/* Records far enough apart in the patch that each one's progress is sent. */
const char *const SPREAD = "000000 0001 61 . 000010 0001 62 . 000020 0001 63 . 454F46 000021";
/* The same records, then a truncation that cuts the last one off again. */
const char *const SPREAD_CUT =
    "000000 0001 61 . 000010 0001 62 . 000020 0001 63 . 454F46 000011";
/* The target of SPREAD_CUT after all three records, before its truncation. */
const char *const SPREAD_UNCUT =
    "61 42 43 44 000000000000000000000000 62 000000000000000000000000000000 63";

TEST_F(fault_test, apply_reports_each_platform_failure)
{
    struct row {
        const char *name;
        void (*inject)(void);
        const char *patch;
        enum text_role role;
        int names_patch;
        const char *target; /* the target's bytes afterwards */
    } rows[] = {
        {"no memory", [] { posix_fail_alloc_after(0); }, SPREAD, TEXT_MEMORY_ALLOCATION_FAILED, 0,
         "41424344"},
        {"failed write", [] { posix_fail_write_after(0); }, SPREAD, TEXT_FILE_WRITING_FAILED, 0,
         "41424344"},
        {"short write", [] { posix_short_write_after(0, 0); }, SPREAD, TEXT_FILE_WRITING_FAILED,
         0, "41424344"},
        {"failed seek", [] { posix_fail_seek_after(0); }, SPREAD, TEXT_FILE_WRITING_FAILED, 0,
         "41424344"},
        /* Every record is in; only the cut is missing. */
        {"failed seek for the truncation", [] { posix_fail_seek_after(3); }, SPREAD_CUT,
         TEXT_FILE_WRITING_FAILED, 0, SPREAD_UNCUT},
        {"failed end of file", [] { posix_fail_set_end_after(0); }, SPREAD_CUT,
         TEXT_FILE_WRITING_FAILED, 0, SPREAD_UNCUT},
        {"failed write before a cut record",
         [] { posix_fail_write_after(0); }, "000000 0001 61 . 000010 0002 62",
         TEXT_FILE_WRITING_FAILED, 0, "41424344"},
        {"failed write before a bad truncation",
         [] { posix_fail_write_after(0); }, "000000 0001 61 . 454F46 000099",
         TEXT_FILE_WRITING_FAILED, 0, "41424344"},
        {"failed read of the header", [] { posix_fail_read_after(0); }, SPREAD,
         TEXT_ENGINE_NOT_AN_IPS_FILE, 1, "41424344"},
    };
    for (const row &r : rows) {
        ASSERT_TRUE(write_whole_file(path("target.bin"), from_text("ABCD")));
        ASSERT_TRUE(write_whole_file(path("patch.ips"), with_header(r.patch)));
        recording_front_end_clear(front);
        r.inject();
        int result = apply_ips_patch(path("target.bin").c_str(), path("patch.ips").c_str(), text,
                                     recording_front_end_window(front), UM_PROGRESS);
        posix_reset_faults();
        EXPECT_EQ(result, 0) << r.name;
        EXPECT_EQ(std::string(text),
                  message_text(r.role, r.names_patch ? path("patch.ips") : std::string()))
            << r.name;
        EXPECT_EQ(to_hex(contents(path("target.bin"))), to_hex(from_hex(r.target))) << r.name;
        std::vector<std::string> progress = recording_front_end_progress(front);
        ASSERT_FALSE(progress.empty()) << r.name;
        EXPECT_NE(progress.back(), progress_line(100, TEXT_COMPLETE)) << r.name;
    }
}

/* Fail the n-th platform write of a run, for every n that the run makes:
 * the run fails, and the messages it sent are the successful run's first
 * ones, none after the failure. */
template <typename Run>
void fail_every_write(Run run, recording_front_end *front, const std::string &expected_text,
                      const char *what)
{
    uint64_t before = posix_write_calls();
    ASSERT_EQ(run(), 1) << what;
    uint64_t writes = posix_write_calls() - before;
    std::vector<std::string> good = recording_front_end_lines(front);
    ASSERT_GE(writes, 1u) << what;

    for (uint64_t n = 0; n < writes; n++) {
        for (int short_write = 0; short_write < 2; short_write++) {
            recording_front_end_clear(front);
            if (short_write)
                posix_short_write_after((uint32_t)n, 1);
            else
                posix_fail_write_after((uint32_t)n);
            char text[RESULT_TEXT_SIZE] = "";
            int result = run(text);
            posix_reset_faults();
            EXPECT_EQ(result, 0) << what << ", write " << n;
            EXPECT_EQ(std::string(text), expected_text) << what << ", write " << n;
            std::vector<std::string> sent = recording_front_end_lines(front);
            ASSERT_LT(sent.size(), good.size()) << what << ", write " << n;
            EXPECT_TRUE(std::equal(sent.begin(), sent.end(), good.begin()))
                << what << ", write " << n;
        }
    }
}

TEST_F(fault_test, a_failed_write_stops_creation_and_its_messages)
{
    /* Dense differences: many records, several buffer flushes, progress
     * after nearly every run. */
    bytes unmodified(1000000, 0);
    bytes modified = unmodified;
    for (size_t i = 0; i < modified.size(); i += 2)
        modified[i] = (uint8_t)(1 + i % 7);
    modified.resize(999000);
    ASSERT_TRUE(write_whole_file(path("unmodified.bin"), unmodified));
    ASSERT_TRUE(write_whole_file(path("modified.bin"), modified));
    auto run = [this](char *buffer = nullptr) {
        return create_ips_patch(path("unmodified.bin").c_str(), path("modified.bin").c_str(),
                                path("patch.ips").c_str(), buffer,
                                recording_front_end_window(front), UM_PROGRESS);
    };
    bytes good_patch;
    recording_front_end_clear(front);
    ASSERT_EQ(run(), 1);
    ASSERT_TRUE(read_whole_file(path("patch.ips"), &good_patch));

    fail_every_write(run, front, message_text(TEXT_ERROR_DURING_CREATION), "creation");

    /* What is left is the start of the good patch. */
    posix_fail_write_after(1);
    EXPECT_EQ(run(), 0);
    posix_reset_faults();
    bytes left = contents(path("patch.ips"));
    EXPECT_LT(left.size(), good_patch.size());
    EXPECT_TRUE(std::equal(left.begin(), left.end(), good_patch.begin()));
}

TEST_F(fault_test, a_failed_write_stops_application_and_its_messages)
{
    /* Records of every size, some adjacent, some far apart. */
    bytes patch = from_text("PATCH");
    uint32_t seed = 5;
    for (int i = 0; i < 400; i++) {
        uint32_t offset = (seed = seed * 1664525u + 1013904223u) >> 12;
        uint32_t size = 1 + (seed >> 3) % (i % 50 == 0 ? 65535 : 40);
        patch = joined(patch, from_hex("000000 0000"));
        size_t at = patch.size() - 5;
        patch[at] = (uint8_t)(offset >> 16);
        patch[at + 1] = (uint8_t)(offset >> 8);
        patch[at + 2] = (uint8_t)offset;
        patch[at + 3] = (uint8_t)(size >> 8);
        patch[at + 4] = (uint8_t)size;
        patch = joined(patch, bytes(size, (uint8_t)i));
    }
    patch = joined(patch, from_text("EOF"));
    ASSERT_TRUE(write_whole_file(path("patch.ips"), patch));
    auto run = [this](char *buffer = nullptr) {
        EXPECT_TRUE(write_whole_file(path("target.bin"), from_text("ABCD")));
        return apply_ips_patch(path("target.bin").c_str(), path("patch.ips").c_str(), buffer,
                               recording_front_end_window(front), UM_PROGRESS);
    };
    recording_front_end_clear(front);
    fail_every_write(run, front, message_text(TEXT_FILE_WRITING_FAILED), "application");
}

/* Without memory for the patch writer's buffer the same patch is written,
 * one field at a time. With it, dense patches need few platform writes. */
TEST_F(fault_test, the_patch_writer_buffers_and_can_do_without)
{
    bytes unmodified(1 << 20, 0);
    bytes modified = unmodified;
    for (size_t i = 0; i < modified.size(); i += 2)
        modified[i] = 1;

    uint64_t before = posix_write_calls();
    ASSERT_EQ(create(unmodified, modified), 1);
    uint64_t buffered_writes = posix_write_calls() - before;
    bytes buffered = contents(path("patch.ips"));

    posix_fail_alloc_after(0);
    before = posix_write_calls();
    ASSERT_EQ(create(unmodified, modified), 1);
    uint64_t unbuffered_writes = posix_write_calls() - before;
    EXPECT_TRUE(contents(path("patch.ips")) == buffered);

    /* Header, 512 Ki one-byte records of one write each, end marker. */
    EXPECT_EQ(unbuffered_writes, 1 + modified.size() / 2 + 1);
    EXPECT_LE(buffered_writes, buffered.size() / (128 * 1024) + 2);
}

/* Past the mapped heads both files are compared in mapped windows, one
 * pair at a time; from the first window that cannot be mapped on they are
 * read forward in blocks instead: in the patch writer's lent buffer, or in
 * small blocks when it has none. Whichever way, the outcome is the same, and
 * a failed read fails the creation. The files reach into a second window,
 * so that the reading can also start after a mapped window. */
TEST_F(fault_test, files_past_the_heads_are_compared_in_windows_or_by_reading)
{
    const uint32_t size = FILE_VIEW_HEAD_SIZE + FILE_VIEW_WINDOW_SIZE + 5 * 4096 + 17;
    const uint32_t second_window = FILE_VIEW_HEAD_SIZE + FILE_VIEW_WINDOW_SIZE;
    bytes unmodified(size, 7);
    bytes same_beyond = unmodified;
    same_beyond[0x10] = 1;
    auto differing_at = [&same_beyond](uint32_t at) {
        bytes b = same_beyond;
        b[at] = 1;
        return b;
    };
    /* Views that are mapped before the next one fails: the two heads, then
     * the unmodified and the modified file's window of each pair. */
    const int ALL = -1, HEADS = 2, FIRST_PAIR = 4;
    struct row {
        const char *name;
        bytes modified;
        int views;
        int no_buffer;
        int failed_read;
        int result;
    } rows[] = {
        {"equal, in windows", same_beyond, ALL, 0, 0, 1},
        {"equal, in windows, where a read would fail", same_beyond, ALL, 0, 1, 1},
        {"equal, read", same_beyond, HEADS, 0, 0, 1},
        {"equal, read in small blocks", same_beyond, HEADS, 1, 0, 1},
        {"equal, read after the first window", same_beyond, FIRST_PAIR, 0, 0, 1},
        {"equal, read after the unmodified file's first window", same_beyond, HEADS + 1, 0, 0, 1},
        {"first byte past the head differs, in windows", differing_at(FILE_VIEW_HEAD_SIZE), ALL, 0,
         0, 0},
        {"first byte past the head differs, read in small blocks",
         differing_at(FILE_VIEW_HEAD_SIZE), HEADS, 1, 0, 0},
        {"last byte of the first window differs, read after the unmodified file's first window",
         differing_at(second_window - 1), HEADS + 1, 0, 0, 0},
        {"first byte of the second window differs, in windows", differing_at(second_window), ALL,
         0, 0, 0},
        {"first byte of the second window differs, read after the first window",
         differing_at(second_window), FIRST_PAIR, 0, 0, 0},
        {"last byte differs, in windows", differing_at(size - 1), ALL, 0, 0, 0},
        {"last byte differs, read", differing_at(size - 1), HEADS, 0, 0, 0},
        {"last byte differs, read in small blocks", differing_at(size - 1), HEADS, 1, 0, 0},
        {"a read fails", same_beyond, HEADS, 0, 1, 0},
        {"a read fails, small blocks", same_beyond, HEADS, 1, 1, 0},
        {"a read after the first window fails", same_beyond, FIRST_PAIR, 0, 1, 0},
    };
    const bytes patch = joined(from_text("PATCH"), from_hex("000010 0001 01 454F46"));
    ASSERT_TRUE(write_whole_file(path("unmodified.bin"), unmodified));
    for (const row &r : rows) {
        ASSERT_TRUE(write_whole_file(path("modified.bin"), r.modified));
        if (r.views != ALL)
            posix_fail_map_view_from((uint32_t)r.views);
        if (r.no_buffer)
            posix_fail_alloc_after(0);
        if (r.failed_read)
            posix_fail_read_after(1);
        text[0] = '\0';
        int result = create_ips_patch(path("unmodified.bin").c_str(), path("modified.bin").c_str(),
                                      path("patch.ips").c_str(), text, nullptr, UM_PROGRESS);
        posix_reset_faults();
        EXPECT_EQ(result, r.result) << r.name;
        if (r.result)
            EXPECT_EQ(to_hex(contents(path("patch.ips"))), to_hex(patch)) << r.name;
        else
            EXPECT_EQ(std::string(text), message_text(TEXT_ERROR_DURING_CREATION)) << r.name;
    }
}

} // namespace

namespace {

/* A window that, at each progress message, looks at a file on disk: what a
 * message reports must already be there, whatever is still gathered in a
 * buffer. */
struct disk_watch {
    std::string file;
    std::vector<uint32_t> percents;
    std::vector<bytes> seen;
};

intptr_t watch_progress(void *context, uint32_t message, uintptr_t wparam, intptr_t)
{
    disk_watch *watch = (disk_watch *)context;
    if (message == UM_PROGRESS) {
        bytes content;
        read_whole_file(watch->file, &content);
        watch->percents.push_back((uint32_t)wparam);
        watch->seen.push_back(content);
    }
    return 1;
}

TEST_F(fault_test, records_before_a_progress_message_are_on_disk_when_it_is_sent)
{
    /* Creation: at each "Creating..." step the patch on disk ends after the
     * last run before that position, and the next run begins after it. */
    bytes unmodified(1000000, 0);
    bytes modified = unmodified;
    for (size_t i = 0; i < modified.size(); i += 2)
        modified[i] = 1;
    ASSERT_TRUE(write_whole_file(path("unmodified.bin"), unmodified));
    ASSERT_TRUE(write_whole_file(path("modified.bin"), modified));
    disk_watch watch = {path("patch.ips"), {}, {}};
    handler_window window = {watch_progress, &watch};
    ASSERT_EQ(create_ips_patch(path("unmodified.bin").c_str(), path("modified.bin").c_str(),
                               path("patch.ips").c_str(), nullptr, &window, UM_PROGRESS),
              1);
    bytes patch = contents(path("patch.ips"));
    ASSERT_GT(watch.seen.size(), 10u);
    for (size_t i = 2; i + 1 < watch.seen.size(); i++) {
        const bytes &seen = watch.seen[i];
        /* Dense one-byte records of 6 bytes each after the header. */
        ASSERT_EQ((seen.size() - 5) % 6, 0u) << "message " << i;
        ASSERT_TRUE(std::equal(seen.begin(), seen.end(), patch.begin())) << "message " << i;
        size_t at = seen.size();
        uint32_t last_end = (uint32_t)(seen[at - 6] << 16 | seen[at - 5] << 8 | seen[at - 4]) + 1;
        uint32_t next = (uint32_t)(patch[at] << 16 | patch[at + 1] << 8 | patch[at + 2]);
        EXPECT_LE(progress_percent(last_end, 1000000), watch.percents[i]) << "message " << i;
        EXPECT_GE(progress_percent(next, 1000000), watch.percents[i]) << "message " << i;
    }

    /* Application: adjacent records, each a tenth of the patch, so each
     * one's progress is sent but the first one's (below 5 percent); the
     * records before it are in the target. */
    bytes patch_of_ten = from_text("PATCH");
    bytes expected = from_text("ABCD");
    std::vector<bytes> states;
    for (uint32_t i = 0; i < 10; i++) {
        uint32_t offset = 6000 * i;
        states.push_back(expected);
        patch_of_ten = joined(patch_of_ten, bytes{(uint8_t)(offset >> 16), (uint8_t)(offset >> 8),
                                                  (uint8_t)offset, 0x17, 0x70});
        patch_of_ten = joined(patch_of_ten, bytes(6000, (uint8_t)('a' + i)));
        expected.resize(std::max<size_t>(expected.size(), offset + 6000));
        std::fill(expected.begin() + offset, expected.begin() + offset + 6000, 'a' + i);
    }
    patch_of_ten = joined(patch_of_ten, from_text("EOF"));
    ASSERT_TRUE(write_whole_file(path("target.bin"), from_text("ABCD")));
    ASSERT_TRUE(write_whole_file(path("patch.ips"), patch_of_ten));
    watch = {path("target.bin"), {}, {}};
    ASSERT_EQ(apply_ips_patch(path("target.bin").c_str(), path("patch.ips").c_str(), nullptr,
                              &window, UM_PROGRESS),
              1);
    ASSERT_EQ(watch.seen.size(), 1u + 9 + 1 + 1);
    for (size_t i = 1; i < 10; i++)
        EXPECT_TRUE(watch.seen[i] == states[i]) << "record " << i;
    EXPECT_TRUE(watch.seen[10] == expected) << "at the end marker";
    EXPECT_TRUE(contents(path("target.bin")) == expected);
}

} // namespace
