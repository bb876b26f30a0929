/* Counters behind fault_injection.h. A counter of -1 is disarmed; 0 means
 * the next call is the one that fails. */
#include "platform/posix/fault_injection.h"

// Decides, call by call, whether an injected failure is due: tests arm the state through the
// setters, and the posix_fault functions consult it. Write, seek, set-end, alloc and read faults
// go through count_down and fire once; the map-view and copy-range faults go through
// count_down_and_stay and last until rearmed or reset. The three error values count nothing and
// are simply handed back. Countdowns are 64 bits wide so that every uint32_t n fits beside the -1.
static int64_t write_countdown = -1;
// Read only while write_short is 1, so a reset can leave it as it is.
static uint32_t write_short_length = 0;
static int write_short = 0;
static int64_t seek_countdown = -1;
static int64_t set_end_countdown = -1;
static int64_t alloc_countdown = -1;
static int64_t read_countdown = -1;
static int64_t map_view_countdown = -1;
static int64_t copy_range_countdown = -1;
static int64_t copy_range_end_countdown = -1;
// posix_reset_faults leaves this running, so a test that wants the writes of one step must
// subtract an earlier reading.
static uint64_t write_calls = 0;
static int exclusive_rename_error = 0;
static int unnamed_temporary_error = 0;
static int link_error = 0;

void posix_fail_write_after(uint32_t n)
{
    // Both kinds of write fault share this countdown, so arming one replaces the other.
    write_countdown = n;
    write_short = 0;
}

void posix_short_write_after(uint32_t n, uint32_t written)
{
    write_countdown = n;
    write_short = 1;
    write_short_length = written;
}

void posix_fail_seek_after(uint32_t n) { seek_countdown = n; }
void posix_fail_set_end_after(uint32_t n) { set_end_countdown = n; }
void posix_fail_alloc_after(uint32_t n) { alloc_countdown = n; }
void posix_fail_read_after(uint32_t n) { read_countdown = n; }
void posix_fail_map_view_from(uint32_t n) { map_view_countdown = n; }
void posix_refuse_copy_range_from(uint32_t n) { copy_range_countdown = n; }
void posix_end_copy_range_from(uint32_t n) { copy_range_end_countdown = n; }
void posix_refuse_exclusive_rename(int error) { exclusive_rename_error = error; }
void posix_refuse_link(int error) { link_error = error; }
void posix_refuse_unnamed_temporary(int error) { unnamed_temporary_error = error; }

void posix_reset_faults(void)
{
    write_countdown = -1;
    write_short = 0;
    seek_countdown = -1;
    set_end_countdown = -1;
    alloc_countdown = -1;
    read_countdown = -1;
    map_view_countdown = -1;
    copy_range_countdown = -1;
    copy_range_end_countdown = -1;
    exclusive_rename_error = 0;
    unnamed_temporary_error = 0;
    link_error = 0;
}

uint64_t posix_write_calls(void) { return write_calls; }

/* Counts one call against a countdown; 1 when this is the failing one. */
static int count_down(int64_t *countdown)
{
    int fire = 0;

    if (*countdown == 0)
        fire = 1;
    // Armed with 2, three calls find 2, 1 and 0; the third fires and leaves -1, so the fourth
    // passes.
    if (*countdown >= 0)
        (*countdown)--;
    return fire;
}

/* *allowed is lowered for a short write; 1 means fail outright. */
int posix_fault_write(uint32_t *allowed, uint32_t size)
{
    int fail = 0;

    // Counted before the fault is decided, so writes made to fail are included.
    write_calls++;
    *allowed = size;
    if (count_down(&write_countdown)) {
        // With size 40, a set length of 10 allows 10 bytes, while 40 or 100 allows 39. A write of
        // 0 bytes cannot be cut shorter, so it fails outright.
        if (write_short && size > 0)
            *allowed = write_short_length < size ? write_short_length : size - 1;
        else
            fail = 1;
    }
    return fail;
}

int posix_fault_seek(void) { return count_down(&seek_countdown); }
int posix_fault_set_end(void) { return count_down(&set_end_countdown); }
int posix_fault_alloc(void) { return count_down(&alloc_countdown); }
int posix_fault_read(void) { return count_down(&read_countdown); }

/* Once it has fired it stays at 0: every later call fails too. */
static int count_down_and_stay(int64_t *countdown)
{
    int fire = *countdown == 0;

    // Stopping at 0 rather than -1 is what makes the fault last: armed with 1, one call passes and
    // the rest fire.
    if (*countdown > 0)
        (*countdown)--;
    return fire;
}

int posix_fault_map_view(void) { return count_down_and_stay(&map_view_countdown); }
int posix_fault_copy_range(void) { return count_down_and_stay(&copy_range_countdown); }
int posix_fault_copy_range_ends(void)
{
    return count_down_and_stay(&copy_range_end_countdown);
}

int posix_fault_exclusive_rename(void) { return exclusive_rename_error; }
int posix_fault_link(void) { return link_error; }
int posix_fault_unnamed_temporary(void) { return unnamed_temporary_error; }
