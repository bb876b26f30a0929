/* Creating an IPS patch: compare the unmodified and the modified file,
 * encode every differing run, end the patch, and cut it when the modified
 * file is shorter.
 *
 * Files up to 4 GiB - 1 without mapping them whole. A 32-bit process cannot
 * map two such files at once, yet a patch can only use the files' first
 * IPS_REACH bytes: no record starts above 0xFFFFFF and none holds more than
 * 0xFFFF bytes, so a run that touches a byte at or beyond IPS_REACH can
 * never be encoded. Hence:
 *   - each file keeps only its head (FILE_VIEW_HEAD_SIZE bytes, just above
 *     IPS_REACH) mapped for the whole run; the encoder reads the modified
 *     bytes from there, and every run below IPS_REACH is found and encoded
 *     exactly as a byte-by-byte scan finds and encodes it;
 *   - past IPS_REACH the files must agree to the end of the compared length;
 *     beyond the heads that is checked in windows of FILE_VIEW_WINDOW_SIZE
 *     bytes, mapped from both files one pair at a time and compared where
 *     the system keeps the cached data, with no copy: on a file of several
 *     GiB in the page cache this takes about half the time of reading it
 *     through a buffer, as long as a window is large enough that mapping
 *     and unmapping it cost little beside its bytes. Where a window cannot
 *     be mapped (a 32-bit process may lack the address space), the rest is
 *     read forward in blocks into the patch writer's buffer, which is idle
 *     meanwhile;
 *   - a differing byte at or beyond IPS_REACH, a run still open there,
 *     bytes added beyond IPS_REACH, or a modified file cut to IPS_REACH
 *     bytes or more fail the creation at once with "An error occurred
 *     during creation.", without encoding the run that would have failed;
 *     the first offset at or beyond 16 MiB (MAX_IPS_OFFSET + 1) where the
 *     files differ, in the stretch that could not be encoded, is kept for
 *     the front end to name (the run's engine_result). A run that crosses
 *     16 MiB and still fits the records (from 0xFFFFFF on, say) is no
 *     failure and noted nowhere. The progress messages are those of the byte-by-byte
 *     scan, which sends none for a run whose encoding fails; the partial
 *     patch may lack records that such a scan would have written before
 *     failing, and the caller deletes it anyway.
 * Mapped memory is therefore two heads and two windows whatever the file
 * sizes, and the patch writer's buffer is the only allocation.
 *
 * The comparison runs many bytes at a time (byte_scan.h; SSE2 where the
 * processor has it), over equal stretches and over differing ones alike.
 * Records are gathered by the patch writer; whatever it holds is written
 * before a progress message is actually sent and before success, so a
 * failed write is found before any message that would have followed it.
 *
 * The scan pauses every SCAN_LOOK_BYTES to look at the stop request
 * (job_stop.h), and the patch writer looks before each of its writes. Where more than BY_POSITION_ABOVE bytes are compared, a
 * pause also sends the throttled progress by compared position, so a long
 * stretch of equal bytes moves the bar too; at or below it only a run's end
 * sends progress, and the messages are those of the byte-by-byte scan. */
#include "engine/ips_create.h"

#include "engine/byte_scan.h"
#include "engine/file_view.h"
#include "engine/ips_format.h"
#include "engine/job_stop.h"
#include "engine/progress.h"
#include "engine/record_encoder.h"
#include "engine/result_message.h"
#include "texts/texts.h"

/* The blocks read past the heads when the patch writer has no buffer to
 * lend (its allocation failed): slower, and still right. */
#define SMALL_BLOCK 4096u

/* The compared stretch between two looks at the stop request: a quarter of
 * JOB_STOP_CHECK_BYTES, since the stretch is read from both files and one
 * of the patch writer's writes (each looks for itself) may come between
 * two looks, as may a block of each file read ahead where the rest is read
 * rather than mapped. The job then moves less than JOB_STOP_CHECK_BYTES
 * between two looks. */
#define SCAN_LOOK_BYTES (JOB_STOP_CHECK_BYTES / 4)

/* 16 MiB: the largest compared length whose progress steps follow the ends
 * of runs alone. */
#define BY_POSITION_ABOVE 0x1000000u

/* One run of the scan. */
struct creation_scan {
    const file_view *unmodified;
    const file_view *modified;
    const uint8_t *modified_data; /* the modified file's head */
    uint32_t compared;
    patch_writer *out;
    byte_scan compare;
    platform_window window;
    uint32_t message;
    uint32_t last_percent;
    uint64_t next_step; /* first position whose percent is a step to send */
    uint64_t pause;     /* next position at which the scan pauses */
    int by_position;    /* the pauses send progress too */
    int stopped;        /* a stop was requested */
    int run_open;
    uint32_t run_start;
    int beyond_reach;       /* the files differ at or beyond IPS_REACH */
    uint32_t first_beyond;  /* the first offset there where they do */
};

/* The scan has found the files differing from offset on, where no record
 * can say so; an offset below 16 MiB stands for 16 MiB, the first byte of
 * the stretch beyond it. Returns 0, for the failure. */
static int differs_beyond_reach(creation_scan *scan, uint32_t offset)
{
    scan->beyond_reach = 1;
    scan->first_beyond = offset > MAX_IPS_OFFSET ? offset : MAX_IPS_OFFSET + 1;
    return 0;
}

/* Encodes the open run up to end. A failure that is not the writer's is
 * the run's reaching beyond what the records can address. */
static inline int encode_open_run(creation_scan *scan, uint32_t end)
{
    int ok = encode_run(scan->run_start, end - scan->run_start,
                        scan->modified_data + scan->run_start, scan->out);

    scan->run_open = 0;
    return ok || (!scan->out->failed && differs_beyond_reach(scan, scan->run_start));
}

/* Encodes the open run, which ends before position, and sends the throttled
 * progress for position. A message goes out only from next_step on (where
 * the throttle would let one through), and only after the patch writer has
 * written what it holds, so that no message follows a failed write. */
static inline int end_run(creation_scan *scan, uint32_t position)
{
    int ok = encode_open_run(scan, position);

    if (ok && position >= scan->next_step) {
        ok = patch_writer_flush(scan->out);
        if (ok) {
            send_progress(scan->window, scan->message, progress_percent(position, scan->compared),
                          &scan->last_percent, text_of(TEXT_CREATING));
            scan->next_step = next_progress_position(scan->window, scan->last_percent, scan->compared);
        }
    }
    return ok;
}

/* The position of the pause after position: the next look at the stop
 * request, or the next progress step when that comes first and the pauses
 * send progress. */
static uint64_t next_pause(const creation_scan *scan, uint64_t position)
{
    uint64_t look = position + SCAN_LOOK_BYTES;

    return scan->by_position && scan->next_step < look ? scan->next_step : look;
}

/* A pause at position: a requested stop ends the scan; a progress step that
 * is due goes out, after what the patch writer holds is written. */
static int pause_scan(creation_scan *scan, uint64_t position)
{
    int ok = 1;

    if (job_stop_requested()) {
        scan->stopped = 1;
        return 0;
    }
    if (scan->by_position && position >= scan->next_step) {
        ok = patch_writer_flush(scan->out);
        if (ok) {
            send_progress(scan->window, scan->message,
                          progress_percent((uint32_t)position, scan->compared),
                          &scan->last_percent, text_of(TEXT_CREATING));
            scan->next_step =
                next_progress_position(scan->window, scan->last_percent, scan->compared);
        }
    }
    scan->pause = next_pause(scan, position);
    return ok;
}

/* The scan below end (at most IPS_REACH) in the heads; a run may be left
 * open at end. */
static int scan_heads(creation_scan *scan, uint32_t end)
{
    const uint8_t *a = scan->unmodified->data;
    const uint8_t *b = scan->modified->data;
    uint32_t p = 0;
    int ok = 1;

    /* Each stretch's first byte is looked at here: in dense differences
     * most stretches are that one byte. A stretch reaches no further than
     * the next pause. */
    while (ok && p < end) {
        uint32_t limit = scan->pause < end ? (uint32_t)scan->pause : end;

        if (p >= limit) {
            ok = pause_scan(scan, p);
        } else if (!scan->run_open) {
            if (a[p] == b[p])
                p += scan->compare.equal_prefix(a + p, b + p, limit - p);
            if (p < limit) {
                scan->run_open = 1;
                scan->run_start = p;
                p++;
            }
        } else {
            if (a[p] != b[p])
                p += scan->compare.differing_prefix(a + p, b + p, limit - p);
            if (p < limit) {
                ok = end_run(scan, p);
                p++;
            }
        }
    }
    return ok;
}

/* 1 when the length bytes at a and at b, the files' bytes from position
 * on (at or beyond IPS_REACH), agree; the comparison pauses where the
 * scan's pauses fall. */
static int agree(creation_scan *scan, const uint8_t *a, const uint8_t *b, uint32_t position,
                 uint32_t length)
{
    uint32_t done = 0;
    int ok = 1;

    while (ok && done < length) {
        uint64_t at = (uint64_t)position + done;
        uint32_t piece = length - done;

        if (at >= scan->pause) {
            ok = pause_scan(scan, at);
        } else {
            if (scan->pause - at < piece)
                piece = (uint32_t)(scan->pause - at);
            uint32_t same = scan->compare.equal_prefix(a + done, b + done, piece);
            ok = same == piece || differs_beyond_reach(scan, position + done + same);
            done += piece;
        }
    }
    return ok;
}

/* Reads length bytes of file at its position into room. */
static int read_block(platform_file file, uint8_t *room, uint32_t length)
{
    uint32_t done = 0;

    return platform_read(file, room, length, &done) && done == length;
}

/* Compares both files from *offset to the compared length in mapped
 * windows. Returns 0 at a difference; stops with *offset at the first
 * window that could not be mapped, for the caller to read from there. */
static int windows_agree(creation_scan *scan, uint32_t *offset)
{
    int mapped = 1;
    int ok = 1;

    while (ok && mapped && *offset < scan->compared) {
        uint32_t left = scan->compared - *offset;
        uint32_t length = left < FILE_VIEW_WINDOW_SIZE ? left : FILE_VIEW_WINDOW_SIZE;
        const uint8_t *a = NULL;
        const uint8_t *b = NULL;

        mapped = platform_map_view(scan->unmodified->mapping_handle, *offset, length, &a) &&
                 platform_map_view(scan->modified->mapping_handle, *offset, length, &b);
        if (mapped) {
            ok = agree(scan, a, b, *offset, length);
            *offset += length;
        }
        platform_unmap_view(a, length);
        platform_unmap_view(b, length);
    }
    return ok;
}

/* 1 when both files agree on every position from `from` to the compared
 * length: in the heads as far as they go, then in mapped windows, and
 * wherever a window could not be mapped block by block, each file's block
 * in one half of the patch writer's lent buffer. */
static int rest_agrees(creation_scan *scan, uint32_t from)
{
    uint32_t head_end = scan->compared < FILE_VIEW_HEAD_SIZE ? scan->compared : FILE_VIEW_HEAD_SIZE;
    uint8_t small[2 * SMALL_BLOCK];
    uint8_t *room = NULL;
    uint32_t block = 0;
    uint32_t offset = head_end;
    int ok = 1;

    if (from < head_end)
        ok = agree(scan, scan->unmodified->data + from, scan->modified->data + from, from,
                   head_end - from);
    ok = ok && windows_agree(scan, &offset);
    if (ok && offset < scan->compared) {
        ok = patch_writer_lend(scan->out, &room, &block);
        block /= 2;
        if (room == NULL) {
            room = small;
            block = SMALL_BLOCK;
        }
        ok = ok && platform_seek(scan->unmodified->file_handle, offset) &&
             platform_seek(scan->modified->file_handle, offset);
    }
    while (ok && offset < scan->compared) {
        uint32_t length = scan->compared - offset < block ? scan->compared - offset : block;
        ok = read_block(scan->unmodified->file_handle, room, length) &&
             read_block(scan->modified->file_handle, room + block, length) &&
             agree(scan, room, room + block, offset, length);
        offset += length;
    }
    return ok;
}

/* Scan, then the last run: the modified file's added bytes join it. */
static int write_records(creation_scan *scan)
{
    uint32_t modified_size = scan->modified->size;
    uint32_t head_scan = scan->compared < IPS_REACH ? scan->compared : IPS_REACH;
    int ok = scan_heads(scan, head_scan);

    if (ok && scan->compared > IPS_REACH) {
        /* A run open here ends at IPS_REACH or cannot be encoded. */
        if (scan->run_open)
            ok = (scan->unmodified->data[IPS_REACH] == scan->modified->data[IPS_REACH] ||
                  differs_beyond_reach(scan, scan->run_start)) &&
                 end_run(scan, IPS_REACH);
        ok = ok && rest_agrees(scan, IPS_REACH);
    }
    if (ok && modified_size > scan->unmodified->size) {
        if (!scan->run_open) {
            scan->run_open = 1;
            scan->run_start = scan->compared;
        }
        ok = modified_size <= IPS_REACH || differs_beyond_reach(scan, scan->run_start);
        if (ok)
            ok = encode_open_run(scan, modified_size);
        scan->run_open = 0;
    } else if (ok && scan->run_open) {
        ok = encode_open_run(scan, scan->compared);
    }
    return ok;
}

int create_ips_patch(const char *unmodified_path, const char *modified_path,
                     const char *patch_path, char *result_text, platform_window window,
                     uint32_t progress_message)
{
    return create_ips_patch_named(unmodified_path, modified_path, patch_path, patch_path,
                                  result_text, window, progress_message);
}

int create_ips_patch_named(const char *unmodified_path, const char *modified_path,
                           const char *patch_path, const char *shown_path, char *result_text,
                           platform_window window, uint32_t progress_message)
{
    engine_result result = ENGINE_RESULT_EMPTY;
    int ok = create_ips_patch_with_result(unmodified_path, modified_path, patch_path, shown_path,
                                          &result, window, progress_message);

    format_engine_result(result_text, &result);
    return ok;
}

int create_ips_patch_with_result(const char *unmodified_path, const char *modified_path,
                                 const char *patch_path, const char *shown_path,
                                 engine_result *result, platform_window window,
                                 uint32_t progress_message)
{
    file_view unmodified = empty_file_view();
    file_view modified = empty_file_view();
    platform_file patch = PLATFORM_NO_FILE;
    patch_writer out = {PLATFORM_NO_FILE, NULL, 0, 0, 0};
    creation_scan scan = {&unmodified, &modified, NULL, 0, &out, byte_scan_for_this_processor(),
                          window, progress_message, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    enum text_role failure = TEXT_ERROR_DURING_CREATION;
    const char *failure_path = NULL;
    int truncated = 0;
    int ok = 0;

    send_progress(window, progress_message, 0, NULL, text_of(TEXT_GETTING_FILE_INFORMATION));
    ok = open_file_view(unmodified_path, &unmodified);
    if (!ok)
        failure_path = unmodified_path;
    if (ok && !(ok = open_file_view(modified_path, &modified)))
        failure_path = modified_path;
    if (!ok)
        failure = TEXT_COULD_NOT_BE_OPENED;
    if (ok && !(ok = platform_create_exclusive(patch_path, &patch)))
        failure = TEXT_COULD_NOT_CREATE_NEW_FILE;
    if (ok) {
        patch_writer_open(&out, patch);
        truncated = unmodified.size > modified.size;
        scan.compared = truncated ? modified.size : unmodified.size;
        scan.modified_data = modified.data;
        scan.next_step = next_progress_position(window, 0, scan.compared);
        scan.by_position = scan.compared > BY_POSITION_ABOVE;
        scan.pause = next_pause(&scan, 0);
        send_progress(window, progress_message, 0, NULL, text_of(TEXT_CREATING));
        /* A cut to 16 MiB or more: the unmodified file's byte at the
         * modified file's end is the first that differs. */
        ok = write_ips_header(&out) && write_records(&scan) && write_ips_end(&out) &&
             (!truncated ||
              ((modified.size <= MAX_IPS_OFFSET || differs_beyond_reach(&scan, modified.size)) &&
               write_ips_truncation(&out, modified.size))) &&
             patch_writer_flush(&out);
    }
    if (ok) {
        send_progress(window, progress_message, 100, NULL, text_of(TEXT_COMPLETE));
        note_engine_result(result, TEXT_IPS_FILE_CREATED, shown_path);
    } else if (scan.stopped || out.stopped) {
        note_stopped_result(result);
    } else {
        note_engine_result(result, failure, failure_path);
        result->beyond_reach = scan.beyond_reach;
        result->first_beyond = scan.beyond_reach ? scan.first_beyond : 0;
    }

    /* Gathered records reach the file on failure too: what is left is what
     * was written up to the failure. */
    if (patch != PLATFORM_NO_FILE)
        patch_writer_close(&out);
    close_file_view(&unmodified);
    close_file_view(&modified);
    platform_close(patch);
    return ok;
}
