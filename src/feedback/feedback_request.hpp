#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The note a user writes and the request body it travels in.
namespace folio::feedback {

// The most characters (not bytes) a note may hold.
inline constexpr std::size_t NOTE_LIMIT = 2000;

// True when the note holds something other than white space (Unicode White_Space, line breaks included).
bool has_content(std::string_view note);

// The note without the white space at both ends; white space inside, blank lines included, stays.
std::string trim_note(std::string_view note);

// The note cut to its first `limit` characters, never inside a UTF-8 sequence.
std::string limit_note(std::string note, std::size_t limit = NOTE_LIMIT);

// Number of characters (UTF-8 sequences) in the text.
std::size_t character_count(std::string_view text);

// The request body: one compact JSON object with its keys in alphabetical order, holding only the application's
// name, the platform, the trimmed note and the version text, for example
// {"app":"folioscope","platform":"linux","text":"More zoom steps","version":"0.1.0"}. Bytes that are not valid UTF-8
// become U+FFFD, so the body is always valid JSON.
std::string feedback_body(std::string_view note, std::string_view version);

} // namespace folio::feedback
