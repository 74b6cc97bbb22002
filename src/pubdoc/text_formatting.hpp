#pragma once

#include "pubdoc/event.hpp"
#include "textlayout/text_layout.hpp"

#include <span>
#include <string>

namespace folio::pubdoc {

// The formatting of a paragraph from openParagraph or openListElement; the paragraph has no runs yet.
textlayout::Paragraph read_paragraph_format(const PropMap& props);

// The span style of openSpan, starting from the defaults.
textlayout::SpanStyle read_span_style(const PropMap& props);

// The text of a frame or cell: each paragraph's runs (capitals in upper case, a tab as a tab, a line break as a
// line feed) without trailing white space, followed by a line feed. Equal texts are one story.
std::string frame_text(std::span<const textlayout::Paragraph> paragraphs);

} // namespace folio::pubdoc
