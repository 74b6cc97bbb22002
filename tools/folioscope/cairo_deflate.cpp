// The program's cairo is its static library with its three zlib calls renamed to these (CMakeLists.txt), so that
// each PDF stream cairo writes is compressed whole by libdeflate (export/whole_deflate.hpp). cairo asks for zlib's
// default level only; the window module's shared cairo keeps zlib.
#include "export/whole_deflate.hpp"

extern "C" {

int folio_cairo_deflateInit_(z_stream* stream, int /*level*/, const char* /*version*/, int stream_size)
{
    if (stream_size != static_cast<int>(sizeof(z_stream)))
        return Z_VERSION_ERROR;
    return folio::output::whole_deflate_init(stream);
}

int folio_cairo_deflate(z_stream* stream, int flush)
{
    return folio::output::whole_deflate(stream, flush);
}

int folio_cairo_deflateEnd(z_stream* stream)
{
    return folio::output::whole_deflate_end(stream);
}

} // extern "C"
