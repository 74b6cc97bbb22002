#pragma once

namespace folio::app {

class App;
struct Batch;

// The batch view's own state (beside the conversion's output::BatchState).
struct BatchView { };

// Called every frame while the window is in `Batch`: takes the statuses of a running conversion.
void poll_batch_view(App& app, Batch& batch);
// Draws the "batch-bar" and the conversion view in the area left above the footer strip.
void draw_batch(App& app, Batch& batch);

} // namespace folio::app
