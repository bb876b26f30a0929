/* Reading an input in blocks for a pass (see check_passes.h): every pass
 * reads through here, so each block is preceded by a look at the job's
 * stop request and followed by a report of the pass's progress, and a
 * read that fails or comes short is noted the same way for every input. */
#include "checking/check_passes.h"

#include <string.h>

#include "engine/job_stop.h"
#include "platform/failure_reason.h"

void note_check_stopped(check_failure *failure, enum check_input input, const char *path)
{
    note_check_failure(failure, input, CHECK_STOPPED, TEXT_ROLE_COUNT, path);
    /* A stop is the user's, not the system's: whatever call failed last
     * has nothing to do with it. */
    failure->has_reason = 0;
    failure->reason[0] = '\0';
}

void advance_meter(check_meter *meter, uint64_t bytes)
{
    meter->done += bytes;
    if (meter->progress != NULL && meter->progress->report != NULL)
        meter->progress->report(meter->progress->context, meter->done, meter->total);
}

int open_check_reader(check_reader *reader, enum check_input input, const char *path,
                      check_failure *failure)
{
    enum text_role refusal = TEXT_ROLE_COUNT;

    memset(reader, 0, sizeof *reader);
    reader->file = PLATFORM_NO_FILE;
    reader->input = input;
    reader->path = path;
    platform_forget_failure();
    if (!platform_open_shared_read(path, &reader->file))
        refusal = TEXT_COULD_NOT_BE_OPENED;
    else if (!platform_file_size(reader->file, &reader->size))
        refusal = TEXT_COULD_NOT_GET_FILE_SIZE;
    if (refusal == TEXT_ROLE_COUNT)
        return 1;
    note_check_failure(failure, input, CHECK_FAILED_WITH_TEXT, refusal, path);
    return 0;
}

int read_check_block(check_reader *reader, uint8_t *block, uint32_t want, check_meter *meter,
                     check_failure *failure)
{
    uint32_t done = 0;
    int read_ok = 0;

    if (job_stop_requested()) {
        note_check_stopped(failure, reader->input, reader->path);
        return 0;
    }
    read_ok = platform_read(reader->file, block, want, &done);
    if (!read_ok || done != want) {
        note_check_failure(failure, reader->input, read_ok ? CHECK_CUT_SHORT : CHECK_READ_FAILED,
                           TEXT_ROLE_COUNT, reader->path);
        failure->stop_known = 1;
        failure->stop_at = reader->position + done;
        failure->stop_of = reader->size;
        return 0;
    }
    reader->position += done;
    advance_meter(meter, done);
    return 1;
}

void close_check_reader(check_reader *reader)
{
    platform_close(reader->file);
    reader->file = PLATFORM_NO_FILE;
}
