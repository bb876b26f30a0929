/* What the engine tests share: a fixture with a fresh folder and a recording
 * front end, one-call runs of both engines, and a reader that lists the
 * records of a patch. */
#ifndef TAVRIX_ENGINE_TEST_H
#define TAVRIX_ENGINE_TEST_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/result_text.h"
#include "engine/ips_apply.h"
#include "engine/ips_create.h"
#include "engine/progress.h"
#include "tests/support/recording_front_end.h"
#include "tests/support/test_files.h"
#include "texts/texts.h"

/* A progress line as recording_front_end_progress gives it. */
std::string progress_line(unsigned percent, enum text_role role);

/* The message of role formatted with path (or alone), as the engine must. */
std::string message_text(enum text_role role, const std::string &path = std::string());

/* One record of a patch in a form that tables can spell:
 * "plain 100 [41 42]", "run 102 x14 AA" (offsets in hexadecimal). */
struct patch_listing {
    int ok;                       /* header, records and end marker found */
    std::vector<std::string> records;
    std::vector<std::string> shapes; /* "plain 100 12", "run 102 x14 AA" */
    std::string truncation;       /* "" or the 3 bytes' value in hexadecimal */
};
/* Reads a patch written by this system: after "PATCH", records until "EOF"
 * with 0 or 3 bytes after it. */
patch_listing list_patch(const bytes &patch);

class engine_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const char *name) const { return path_in(folder, name); }
    bytes contents(const std::string &file) const;

    /* Writes target and patch files, applies, keeps the text and messages. */
    int apply(const bytes &target, const bytes &patch);
    /* Writes both inputs, creates "patch.ips", keeps the text and messages. */
    int create(const bytes &unmodified, const bytes &modified);

    std::string folder;
    recording_front_end *front = nullptr;
    char text[RESULT_TEXT_SIZE] = {};
    engine_result result = ENGINE_RESULT_EMPTY; /* the last create()'s outcome */
};

#endif
