/*
 * Moves the feedback form through Closed, Editing, Sending and Sent. Opening starts editing, and
 * sending hands the built body to a started sender and keeps its receiver. Polling turns the
 * sender's outcome into Sent, or back into Editing with the failure text. Closing is refused while
 * sending. The note is cleared only when leaving Sent.
 */
#include "feedback/feedback_form.hpp"

#include "feedback/feedback_request.hpp"

namespace folio::feedback {

void open_form(FeedbackForm& form)
{
    // Opening while Editing or Sending changes nothing, so a running send keeps its receiver.
    if (form.stage != FormStage::Closed && form.stage != FormStage::Sent)
        return;
    if (form.stage == FormStage::Sent)
        form.note.clear();
    form.stage = FormStage::Editing;
    form.error.reset();
}

bool can_send(const FeedbackForm& form)
{
    return form.stage == FormStage::Editing && has_content(form.note);
}

void send_note(FeedbackForm& form, std::string_view version, const StartSender& start)
{
    if (!can_send(form))
        return;
    auto started = start(feedback_body(form.note, version));
    if (!started) {
        form.error = std::string(feedback_text(FeedbackText::NotSent));
        return;
    }
    form.result = std::move(*started);
    form.error.reset();
    form.stage = FormStage::Sending;
}

void poll_form(FeedbackForm& form)
{
    if (form.stage != FormStage::Sending || !form.result)
        return;
    // Whether the sender is gone is read before its messages, so that a result sent just before it ended counts.
    bool gone = !form.result->senders_alive();
    auto results = form.result->receive_all();
    if (results.empty() && !gone)
        return;
    // Only the first result counts; a channel whose sender ended without one is treated as a
    // failure.
    bool sent = !results.empty() && results.front().has_value();
    form.result.reset();
    if (sent) {
        form.stage = FormStage::Sent;
    } else {
        form.stage = FormStage::Editing;
        form.error = std::string(feedback_text(FeedbackText::NotSent));
    }
}

bool close_form(FeedbackForm& form)
{
    if (form.stage == FormStage::Sending || form.stage == FormStage::Closed)
        return false;
    if (form.stage == FormStage::Sent)
        form.note.clear();
    form.stage = FormStage::Closed;
    form.error.reset();
    return true;
}

} // namespace folio::feedback
