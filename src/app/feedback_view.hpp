#pragma once

#include "feedback/feedback_form.hpp"
#include "feedback/feedback_sender.hpp"

#include <optional>
#include <string>

namespace folio::app {

class App;

// The feedback form's state: the note and the sheet's stage, and where notes go.
struct FeedbackView {
    feedback::FeedbackForm form;
    // The service this build sends to; absent: no link, no sheet.
    std::optional<feedback::SenderOptions> sender = default_sender();

    bool open() const { return form.stage != feedback::FormStage::Closed; }
    static std::optional<feedback::SenderOptions> default_sender();
};

// Called every frame: takes the sender's answer.
void poll_feedback(App& app);
// Draws the footer's feedback link so that it ends at `right_edge` (screen x) on the current line. Nothing when
// this build sends no feedback.
void draw_feedback_link(App& app, float right_edge);
// Draws the form over everything while it is open.
void draw_feedback_sheet(App& app);

} // namespace folio::app
