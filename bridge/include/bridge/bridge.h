// The parser bridge: runs libmspub over the bytes of a Publisher file and records every drawing call it makes as a
// JSON event stream. Only pointers and integers cross this interface; no libmspub or librevenge type is visible here.
//
// The stream is UTF-8 JSON: "[", the events separated by a comma and a line feed each, "]". Each event is an object
// {"e":NAME} with "p" (the call's property list as an object) on calls that take one and "t" (the text) on
// insertText. There is no other white space. A document that produced no events gives "[]". A page-number field,
// which libmspub passes on as its placeholder text, is given as insertField with "librevenge:field-type"
// "text:page-number" where the file's own story records mark it (Publisher 98 and later).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A finished event stream owned by the caller; released with bridge_events_free.
typedef struct EventBuffer EventBuffer;

// Result codes of bridge_record_events.
enum {
    BRIDGE_OK = 0, // the parser finished and reported success; *out holds the stream
    BRIDGE_UNSUPPORTED = 1, // null data, length 0 or above 2147483647, or bytes libmspub does not recognise
    BRIDGE_FAILED = 2, // null out, the parser gave up, or an exception (memory exhaustion included) stopped it
};

// Parses `length` bytes at `data` and records the drawing calls. Returns BRIDGE_OK and stores a new buffer in *out,
// or another code and leaves *out null; a partly written stream is never returned. The bytes are not kept after
// the call returns. With a null `out` nothing happens and the result is BRIDGE_FAILED. Safe to call from several
// threads at once: every call owns its own parser state and stream, but the parser itself runs for one call at a
// time (libmspub formats dates through the C library's shared localtime buffer), so concurrent calls wait for
// each other's parse.
int32_t bridge_record_events(const uint8_t* data, uint64_t length, EventBuffer** out);

// The same, except that the binary objects the parser hands over (pictures, embedded fonts) are not written into the
// stream as Base64 text: each is kept once beside it (equal bytes are one object), and the stream gives
// "binary:N" where it would give the text of object N (decimal, from 0). Read them with bridge_events_binary.
int32_t bridge_record_events_apart(const uint8_t* data, uint64_t length, EventBuffer** out);

// How many binary objects `buffer` keeps beside its stream: 0 for a null buffer and for one recorded with
// bridge_record_events.
uint64_t bridge_events_binary_count(const EventBuffer* buffer);

// The first byte of binary object `index` of `buffer`, with its byte count in *out_length when out_length is not
// null. The bytes stay valid until bridge_events_free. A null buffer or an index past the last object gives null and
// a length of 0; an empty object may give null with a length of 0 too.
const uint8_t* bridge_events_binary(const EventBuffer* buffer, uint64_t index, uint64_t* out_length);

// The first byte of the stream held by `buffer`, with its byte count in *out_length when out_length is not null.
// The bytes stay valid until bridge_events_free and are not meant to be read as a NUL-terminated string. A null
// buffer gives null and a length of 0.
const uint8_t* bridge_events_bytes(const EventBuffer* buffer, uint64_t* out_length);

// Releases a buffer made by bridge_record_events; null is ignored.
void bridge_events_free(EventBuffer* buffer);

#ifdef __cplusplus
}
#endif
