#pragma once

namespace folio::app {

class App;

// The feedback form's state.
struct FeedbackView {
    bool open = false;
};

// Called every frame: takes the sender's answer.
void poll_feedback(App& app);
// Draws the footer's feedback link so that it ends at `right_edge` (screen x) on the current line. Nothing when
// this build sends no feedback.
void draw_feedback_link(App& app, float right_edge);
// Draws the form over everything while `App::feedback.open`.
void draw_feedback_sheet(App& app);

} // namespace folio::app
