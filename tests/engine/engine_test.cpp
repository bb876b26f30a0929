/* Shared parts of the engine tests. */
#include "tests/engine/engine_test.h"

#include <stdio.h>

// Gives the engine tests their expected wording, a readable listing of a patch, and a fixture that
// runs the engine on files in a temporary folder. list_patch decodes the bytes itself, so a
// created patch can be checked without the applier. SetUp makes the folder and front end that
// apply and create need; both clear the recorded progress and the text first, so what a test reads
// afterwards belongs to the last run.
std::string progress_line(unsigned percent, enum text_role role)
{
    return std::to_string(percent) + " " + text_of(role);
}

std::string message_text(enum text_role role, const std::string &path)
{
    char buffer[RESULT_TEXT_SIZE];
    // Without a path the text is passed as an argument, so a percent sign in it is copied as it
    // is; with one it is itself the format, and path its only argument.
    if (path.empty())
        format_text(buffer, sizeof buffer, "%s", text_of(role));
    else
        format_text(buffer, sizeof buffer, text_of(role), path.c_str());
    return buffer;
}

static std::string hex_number(uint32_t value)
{
    char digits[16];
    snprintf(digits, sizeof digits, "%X", value);
    return digits;
}

patch_listing list_patch(const bytes &patch)
{
    patch_listing listing = {0, {}, {}, ""};
    size_t at = 5;
    int ended = 0;

    if (patch.size() < 5 || std::string(patch.begin(), patch.begin() + 5) != "PATCH")
        return listing;
    while (!ended && at + 3 <= patch.size()) {
        uint32_t offset = (uint32_t)patch[at] << 16 | patch[at + 1] << 8 | patch[at + 2];
        size_t left = patch.size() - at - 3;
        // These three bytes end the patch only with nothing or exactly a three-byte size behind
        // them; otherwise they are a record's offset. 454F46 000200 ends it with truncation "200".
        if (offset == 0x454F46 && (left == 0 || left == 3)) {
            if (left == 3)
                listing.truncation =
                    hex_number((uint32_t)patch[at + 3] << 16 | patch[at + 4] << 8 | patch[at + 5]);
            ended = 1;
            break;
        }
        if (left < 2)
            break;
        uint32_t size = patch[at + 3] << 8 | patch[at + 4];
        at += 5;
        if (size != 0) {
            // at cannot be past the end here, since two bytes were known to be left for the size,
            // so the subtraction does not wrap. A record cut short ends the listing with ok 0,
            // keeping the records before it.
            if (patch.size() - at < size)
                break;
            std::string record = "plain " + hex_number(offset) + " [" +
                                 to_hex(bytes(patch.begin() + at, patch.begin() + at + size)) +
                                 "]";
            listing.records.push_back(record);
            listing.shapes.push_back("plain " + hex_number(offset) + " " + std::to_string(size));
            at += size;
        } else {
            if (patch.size() - at < 3)
                break;
            uint32_t count = patch[at] << 8 | patch[at + 1];
            listing.records.push_back("run " + hex_number(offset) + " x" + std::to_string(count) +
                                      " " + to_hex(bytes(1, patch[at + 2])));
            // A run's shape keeps its fill byte, while a plain record's drops the data for its
            // length: 000010 0002 4142 becomes "plain 10 2".
            listing.shapes.push_back(listing.records.back());
            at += 3;
        }
    }
    listing.ok = ended;
    return listing;
}

void engine_test::SetUp()
{
    folder = make_temp_folder();
    ASSERT_FALSE(folder.empty());
    front = recording_front_end_create();
    ASSERT_NE(front, nullptr);
}

void engine_test::TearDown()
{
    recording_front_end_destroy(front);
    // GoogleTest calls TearDown even after a fatal failure in SetUp, so the folder may never have
    // been made.
    if (!folder.empty())
        remove_temp_folder(folder);
}

bytes engine_test::contents(const std::string &file) const
{
    bytes content;
    EXPECT_TRUE(read_whole_file(file, &content)) << file;
    return content;
}

int engine_test::apply(const bytes &target, const bytes &patch)
{
    EXPECT_TRUE(write_whole_file(path("target.bin"), target));
    EXPECT_TRUE(write_whole_file(path("patch.ips"), patch));
    text[0] = '\0';
    recording_front_end_clear(front);
    // The patch is applied to target.bin in place, so a test reads the outcome from that same
    // file.
    return apply_ips_patch(path("target.bin").c_str(), path("patch.ips").c_str(), text,
                           recording_front_end_window(front), UM_PROGRESS);
}

int engine_test::create(const bytes &unmodified, const bytes &modified)
{
    EXPECT_TRUE(write_whole_file(path("unmodified.bin"), unmodified));
    EXPECT_TRUE(write_whole_file(path("modified.bin"), modified));
    text[0] = '\0';
    result = ENGINE_RESULT_EMPTY;
    recording_front_end_clear(front);
    int ok = create_ips_patch_with_result(path("unmodified.bin").c_str(),
                                          path("modified.bin").c_str(), path("patch.ips").c_str(),
                                          path("patch.ips").c_str(), &result,
                                          recording_front_end_window(front), UM_PROGRESS);
    // Formatted on failure as well, so text holds the message either way.
    format_engine_result(text, &result);
    return ok;
}
