// The operations' tests' fixture: a fresh folder with a small world of
// patches and files, a recording front end, and runs of either operation.
#ifndef TAVRIX_OPERATIONS_FIXTURE_H
#define TAVRIX_OPERATIONS_FIXTURE_H

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "engine/progress.h"
#include "base/modes.h"
#include "operations/job_request.h"
#include "operations/patch_operations.h"
#include "platform/path_separator.h"
#include "platform/platform.h"
#include "tests/operations/operation_files.h"
#include "tests/support/recording_front_end.h"
#include "tests/support/test_files.h"
#include "texts/texts.h"

static const char ORIGINAL[] = "ABCDEFGH";
static const char MODIFIED[] = "ABxDEyyH";
// Turns ORIGINAL into MODIFIED.
static const char PATCH_HEX[] = "50 41 54 43 48 000002 0001 78 000005 0002 7979 45 4F 46";

inline std::string text_with(enum text_role role, const std::string &path)
{
    char text[1024];
    format_text(text, sizeof text, text_of(role), path.c_str());
    return text;
}

inline std::string text_with(enum text_role role, const std::string &a, const std::string &b,
                      const std::string &c)
{
    char text[1024];
    format_text(text, sizeof text, text_of(role), a.c_str(), b.c_str(), c.c_str());
    return text;
}

class operations_test : public ::testing::Test {
protected:
    std::string folder;
    recording_front_end *front = nullptr;

    void SetUp() override
    {
        folder = make_temp_folder();
        ASSERT_FALSE(folder.empty());
        front = recording_front_end_create();
        ASSERT_NE(nullptr, front);
    }

    void TearDown() override
    {
        recording_front_end_destroy(front);
        remove_temp_folder(folder);
    }

    // A name below the test's folder, written with '/' between components.
    std::string at(const std::string &name) const
    {
        std::string native = name;
        for (char &c : native)
            if (c == '/')
                c = PLATFORM_PATH_SEPARATOR;
        return path_in(folder, native);
    }

    void put(const std::string &name, const bytes &content)
    {
        ASSERT_TRUE(write_whole_file(at(name), content)) << name;
    }

    bytes content_of(const std::string &name) const
    {
        bytes content;
        EXPECT_TRUE(read_whole_file(at(name), &content)) << name;
        return content;
    }

    // A file's content, or nothing for a folder or a missing file.
    bytes state_of(const std::string &name) const
    {
        bytes content;
        if (!read_whole_file(at(name), &content))
            content.clear();
        return content;
    }

    // The folders p, r, m and f, with a patch, files to patch, and the two
    // files of a creation.
    void make_world()
    {
        for (const char *name : {"p", "r", "m", "f", "m/old.dir"})
            ASSERT_TRUE(make_folder(at(name))) << name;
        put("p/fix.ips", from_hex(PATCH_HEX));
        put("p/a.ips", from_hex(PATCH_HEX));
        put("p/noext", from_hex(PATCH_HEX));
        put("p/bad.ips", from_text("PATCX\x45\x4F\x46"));
        put("r/game.smc", from_text(ORIGINAL));
        put("r/b.ips", from_text(ORIGINAL));
        put("r/noext", from_text(ORIGINAL));
        put("r/a.b.c", from_text(ORIGINAL));
        put("m/orig.smc", from_text(ORIGINAL));
        put("m/game.smc", from_text(MODIFIED));
        put("m/game", from_text(MODIFIED));
        put("m/old.dir/game", from_text(MODIFIED));
    }

    // The three paths of the world's standard job of a mode. Apply: patch
    // p/fix.ips, file r/game.smc, copy p/fix.smc. Create: unmodified
    // m/orig.smc, modified m/game.smc, patch m/game.ips.
    struct job_paths {
        std::string first;
        std::string second;
        std::string output;
    };
    job_paths standard_job(int mode) const
    {
        const int apply = mode == MODE_APPLY;
        return {at(apply ? "p/fix.ips" : "m/orig.smc"), at(apply ? "r/game.smc" : "m/game.smc"),
                at(apply ? "p/fix.smc" : "m/game.ips")};
    }

    // Every file below the folder with its content and read-only state.
    std::vector<std::string> snapshot() const
    {
        std::vector<std::string> state;
        for (const std::string &name : list_tree(folder)) {
            bytes content;
            std::string path = path_in(folder, name);
            std::string line = name;
            if (read_whole_file(path, &content))
                line += " " + to_hex(content);
            if (is_read_only(path))
                line += " read-only";
            state.push_back(line);
        }
        return state;
    }

    // The same, with files above 4 KiB (sparse inputs) told by their size.
    std::vector<std::string> snapshot_by_size() const
    {
        std::vector<std::string> state;
        for (const std::string &name : list_tree(folder)) {
            const std::string path = path_in(folder, name);
            uint64_t size = 0;
            bytes content;
            std::string line = name;
            if (file_size_of(path, &size) && size > 4096)
                line += " size " + std::to_string(size);
            else if (read_whole_file(path, &content))
                line += " " + to_hex(content);
            if (is_read_only(path))
                line += " read-only";
            state.push_back(line);
        }
        return state;
    }

    uint32_t run(int mode, const std::string &first, const std::string &second, int window = 1)
    {
        job_request job = {};
        snprintf(job.first_path, sizeof job.first_path, "%s", first.c_str());
        snprintf(job.second_path, sizeof job.second_path, "%s", second.c_str());
        job.window = window ? recording_front_end_window(front) : nullptr;
        return mode == MODE_APPLY ? run_apply_operation(&job) : run_create_operation(&job);
    }

    // What the window was sent, progress left out.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> kept;
        for (const std::string &line : recording_front_end_lines(front))
            if (line.compare(0, 5, "1027 ") != 0)
                kept.push_back(line);
        return kept;
    }
};

inline std::vector<std::string> refused(const std::string &text)
{
    return {"1025 0 null", "1026 0 " + text};
}

#endif
