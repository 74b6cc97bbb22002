#pragma once

namespace folio::fonts {

// A face's vertical metrics, in em (font units divided by units per em).
struct FontMetrics {
    float ascent = 0.9f; // height above the baseline
    float descent = 0.22f; // depth below the baseline, positive
    float line_gap = 0.0f; // extra leading, never negative
    float underline_offset = -0.1f; // relative to the baseline, negative below it
    float underline_thickness = 0.05f; // at least 0.02
    float strikeout_offset = 0.26f; // above the baseline

    bool operator==(const FontMetrics&) const = default;
};

// The metrics of a face whose data cannot be read.
inline constexpr FontMetrics DEFAULT_METRICS {};

} // namespace folio::fonts
