/*
 * Judges and shapes a user's note by walking it one UTF-8 character at a time through a single
 * decoder, so the white-space check, trimming, counting and cutting all treat malformed bytes
 * alike; the trimmed note then goes into the JSON request body.
 */
#include "feedback/feedback_request.hpp"

#include "core/json_string.hpp"
#include "core/utf8.hpp"

#include <cstdint>

namespace folio::feedback {

namespace {

    // The character at `at` and the bytes it takes, with the one UTF-8 policy: a byte that does not start a
    // well-formed sequence is one U+FFFD.
    std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t at)
    {
        // next_code_point moves `next` past the character, so the difference is its length in
        // bytes.
        std::size_t next = at;
        const char32_t code = next_code_point(text, next);
        return { code, next - at };
    }

    bool is_white_space(char32_t c)
    {
        return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
            || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
    }

} // namespace

bool has_content(std::string_view note)
{
    for (std::size_t at = 0; at < note.size();) {
        auto [code, length] = decode(note, at);
        if (!is_white_space(code))
            return true;
        at += length;
    }
    return false;
}

std::string trim_note(std::string_view note)
{
    // begin starts past the end and end starts at zero, so a note without content leaves begin >=
    // end and yields an empty string; for example " a b " gives begin 1 and end 4, which is "a b".
    std::size_t begin = note.size();
    std::size_t end = 0;
    for (std::size_t at = 0; at < note.size();) {
        auto [code, length] = decode(note, at);
        if (!is_white_space(code)) {
            begin = std::min(begin, at);
            end = at + length;
        }
        at += length;
    }
    return begin < end ? std::string(note.substr(begin, end - begin)) : std::string();
}

std::size_t character_count(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count)
        at += decode(text, at).second;
    return count;
}

std::string limit_note(std::string note, std::size_t limit)
{
    std::size_t at = 0;
    // Stops after `limit` characters or at the end of the note, so `at` falls on a character
    // boundary; a limit of zero empties the note.
    for (std::size_t count = 0; at < note.size() && count < limit; ++count)
        at += decode(note, at).second;
    note.resize(at);
    return note;
}

std::string feedback_body(std::string_view note, std::string_view version)
{
    // Keys in alphabetical order, no white space between the parts.
    return "{\"app\":\"folioscope\",\"platform\":\"linux\",\"text\":" + json_string(trim_note(note))
        + ",\"version\":" + json_string(version) + "}";
}

} // namespace folio::feedback
