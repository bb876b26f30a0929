/* The portable part of the recording front end: recording and answering. */
#include "tests/support/recording_front_end_state.h"

#include "engine/progress.h"
#include "operations/job_result.h"

// Keeps a test's record of what a front-end window receives and plays back prepared answers. The
// platform's window code hands each message to recording_front_end_receive, which may run the
// progress hook, stores a copy of the message and then answers a question from the front of the
// queue. The accessors read that stored list afterwards. Answers and the hook must be set before
// the messages that use them arrive.
recording_front_end *recording_front_end_create(void)
{
    recording_front_end *front = new recording_front_end();

    front->window_data = nullptr;
    if (!recording_front_end_open_window(front)) {
        delete front;
        front = nullptr;
    }
    return front;
}

void recording_front_end_destroy(recording_front_end *front)
{
    // Null is accepted. The window goes first because on Windows it holds a pointer to this
    // record.
    if (front != nullptr) {
        recording_front_end_close_window(front);
        delete front;
    }
}

void recording_front_end_queue_answer(recording_front_end *front, int yes)
{
    front->answers.push_back(yes);
}

void recording_front_end_on_progress(recording_front_end *front, unsigned percent,
                                     std::function<void()> hook)
{
    front->hook_percent = percent;
    front->progress_hook = hook;
}

const std::vector<recorded_message> &recording_front_end_messages(const recording_front_end *front)
{
    // This is the live list, not a copy: later messages and a clear change it, and destroying the
    // front end ends it.
    return front->messages;
}

std::vector<std::string> recording_front_end_lines(const recording_front_end *front)
{
    std::vector<std::string> lines;
    for (const recorded_message &m : front->messages)
        lines.push_back(std::to_string(m.message) + " " + std::to_string(m.wparam) + " " + m.text);
    return lines;
}

std::vector<std::string> recording_front_end_progress(const recording_front_end *front)
{
    std::vector<std::string> lines;
    for (const recorded_message &m : front->messages)
        if (m.message == UM_PROGRESS)
            lines.push_back(std::to_string(m.wparam) + " " + m.text);
    return lines;
}

void recording_front_end_clear(recording_front_end *front)
{
    front->messages.clear();
    front->answers.clear();
    // A hook that has not run yet is dropped too; hook_percent may stay, as it is read only while
    // a hook is set.
    front->progress_hook = nullptr;
}

intptr_t recording_front_end_receive(recording_front_end *front, uint32_t message,
                                     uintptr_t wparam, intptr_t lparam)
{
    recorded_message m;

    // With hook_percent 50, messages of 37 and then 62 run the hook at 62.
    if (message == UM_PROGRESS && front->progress_hook && wparam >= front->hook_percent) {
        std::function<void()> hook = front->progress_hook;
        // Emptied before the call, so a progress message sent from inside the hook cannot run it
        // again, and the hook may set a new one.
        front->progress_hook = nullptr;
        hook();
    }
    m.message = message;
    // An address differs from run to run and would spoil comparison with expected lines.
    m.wparam = message == UM_QUESTION ? 0 : wparam;
    m.text = lparam == 0 ? "null" : (const char *)lparam;
    /* The operations' finish and questions carry records: their sentence,
     * none when the job was declined, and their text. */
    if (message == UM_FINISH && lparam != 0) {
        const job_result *result = (const job_result *)lparam;
        m.text = result->outcome == JOB_DECLINED ? "null" : result->sentence;
        m.result = *result;
    } else if (message == UM_QUESTION && lparam != 0) {
        const job_question *question = (const job_question *)lparam;
        m.text = question->text;
        m.question_kind = question->kind;
        m.output_path = question->output_path;
    }
    front->messages.push_back(m);
    if (message == UM_QUESTION && wparam != 0) {
        int32_t *cell = (int32_t *)wparam;
        *cell = 1;
        // Queued answers 0, 1 give no, yes, and then yes for each later question. A question
        // without a cell is recorded but uses up no answer.
        if (!front->answers.empty()) {
            if (!front->answers.front())
                *cell = 0;
            front->answers.pop_front();
        }
    }
    return 1;
}
