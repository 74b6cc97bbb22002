#pragma once

#include <cstddef>
#include <zlib.h>

namespace folio::output {

// zlib's deflate, called as cairo calls it for each stream of a PDF (deflateInit with the default level, deflate
// with Z_NO_FLUSH for each piece and with Z_FINISH until Z_STREAM_END, deflateEnd), done by libdeflate over the whole
// stream at once: the same zlib format, about as small as zlib's default level, for a tenth of its work (zlib also
// sets up a quarter of a megabyte of tables for every stream, and a small page has a dozen streams). The pieces are
// gathered until the stream finishes; a stream that grows past WHOLE_DEFLATE_BYTES before it finishes goes on through
// zlib itself, so that what is held stays bounded. The stream's own `state` holds ours.
constexpr std::size_t WHOLE_DEFLATE_BYTES = std::size_t(8) << 20;

int whole_deflate_init(z_stream* stream);
int whole_deflate(z_stream* stream, int flush);
int whole_deflate_end(z_stream* stream);

} // namespace folio::output
