#pragma once

#include "core/channel.hpp"
#include "feedback/feedback_sender.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The feedback form without its drawing: the note, the stage the sheet is in, and what each user action does.
namespace folio::feedback {

// The form's fixed texts, by use.
enum class FeedbackText {
    Link,
    Title,
    Introduction,
    Hint,
    Send,
    Sending,
    Cancel,
    Close,
    Thanks,
    NotSent,
};

inline constexpr std::array<std::string_view, 10> FEEDBACK_TEXTS = {
    "What would make this better?",
    "What would make this better?",
    "Something missing, confusing or annoying? Tell the developer. Only your note and the app version are sent, "
    "never your name or email.",
    "It would be better if...",
    "Send",
    "Sending...",
    "Cancel",
    "Close",
    "Thank you. Every note is read.",
    "Couldn't send it. Check your connection and try again.",
};

constexpr std::string_view feedback_text(FeedbackText which)
{
    return FEEDBACK_TEXTS[std::size_t(which)];
}

enum class FormStage { Closed, Editing, Sending, Sent };

struct FeedbackForm {
    std::string note; // kept across closing and reopening; cleared only after a successful send
    FormStage stage = FormStage::Closed;
    std::optional<std::string> error; // Editing: the text shown after a failed send
    std::optional<Receiver<SendResult>> result; // Sending: the sender's one-shot channel
};

// Starts a sender for a request body; fails when it cannot be started.
using StartSender = std::function<Result<Receiver<SendResult>>(std::string body)>;

// The link: opens the sheet for editing when it is closed or shows the thanks (then with an empty note).
void open_form(FeedbackForm& form);

// Send is offered only while editing a note that holds more than white space.
bool can_send(const FeedbackForm& form);

// Send: builds the body from the note and `version` and starts the sender; the form is then Sending. A sender
// that cannot be started leaves the form Editing with the failure text.
void send_note(FeedbackForm& form, std::string_view version, const StartSender& start);

// Takes the sender's result without waiting: success shows the thanks, a failure (or a sender gone without a
// result) returns to Editing with the failure text and the note kept.
void poll_form(FeedbackForm& form);

// Cancel, Close, Escape or a click outside: closes the sheet, clearing the note if it had been sent. Nothing
// happens while sending. Returns true when the sheet closed.
bool close_form(FeedbackForm& form);

} // namespace folio::feedback
