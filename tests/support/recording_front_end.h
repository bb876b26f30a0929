/* A stand-in for the front-end window in tests: it records every progress
 * channel message (UM_START, UM_FINISH, UM_PROGRESS, UM_QUESTION, and any
 * other private message from WM_USER on) in the order it arrives and answers
 * questions from a queue.
 *
 * Use:
 *     recording_front_end *front = recording_front_end_create();
 *     recording_front_end_queue_answer(front, 0);    // first question: no
 *     run_something(..., recording_front_end_window(front), UM_PROGRESS);
 *     EXPECT_EQ(recording_front_end_lines(front), expected_lines);
 *     recording_front_end_destroy(front);
 *
 * Questions: like the real window, the handler writes 1 into the answer
 * cell, then 0 when the next queued answer is "no"; with the queue empty the
 * answer is yes. Every message is answered with 1 (TRUE).
 *
 * Natively the window is a handler_window record. On Windows it is a real
 * hidden (message-only) window whose class the support library registers;
 * send from the thread that created it (SendMessageA then calls the window
 * procedure directly), or pump that thread's messages while another sends. */
#ifndef TAVRIX_RECORDING_FRONT_END_H
#define TAVRIX_RECORDING_FRONT_END_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "operations/job_result.h"
#include "platform/platform.h"

struct recorded_message {
    uint32_t message;
    uintptr_t wparam;   /* 0 for UM_QUESTION: the cell's address is not kept */
    std::string text;   /* lParam's text, or "null" when lParam was 0; for
                         * UM_FINISH the result's sentence ("null" when the
                         * job was declined), for UM_QUESTION the question's */
    job_result result = {};  /* UM_FINISH: the result as it came */
    job_question_kind question_kind = QUESTION_CONFIRMATION; /* UM_QUESTION */
    std::string output_path; /* UM_QUESTION: the output it is about */
};

struct recording_front_end;

/* Null only when the window cannot be made. */
recording_front_end *recording_front_end_create(void);
void recording_front_end_destroy(recording_front_end *front);

/* The window to pass to the engine or an operation. */
platform_window recording_front_end_window(recording_front_end *front);

/* Appends an answer (1 yes, 0 no) for the next unanswered question. */
void recording_front_end_queue_answer(recording_front_end *front, int yes);

/* Runs hook once, when the first UM_PROGRESS of at least percent arrives,
 * before the message is recorded: a moment of the job that is certain, for
 * a test that changes the files under a running job (100 is the engine's
 * last message, just before the operation puts its output in place). */
void recording_front_end_on_progress(recording_front_end *front, unsigned percent,
                                     std::function<void()> hook);

/* Everything received so far, oldest first. */
const std::vector<recorded_message> &recording_front_end_messages(const recording_front_end *front);

/* The same as lines "message wparam text", e.g. "1027 37 Creating...",
 * which gtest prints readably when a comparison fails. */
std::vector<std::string> recording_front_end_lines(const recording_front_end *front);

/* Only the UM_PROGRESS messages, as lines "wparam text". */
std::vector<std::string> recording_front_end_progress(const recording_front_end *front);

/* Forgets what was received and any queued answers. */
void recording_front_end_clear(recording_front_end *front);

/* Used by the platform files: records one message and answers it. */
intptr_t recording_front_end_receive(recording_front_end *front, uint32_t message,
                                     uintptr_t wparam, intptr_t lparam);

#endif
