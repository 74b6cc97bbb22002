#include "export/whole_deflate.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <new>
#include <vector>

namespace folio::output {

namespace {

    // libdeflate's level 6 wrote the corpus's page contents and font subsets a little smaller than zlib's default
    // level (which is also 6) in under a tenth of the CPU.
    constexpr int WHOLE_LEVEL = 6;

    struct Deflation {
        std::vector<std::uint8_t> input; // gathered until the stream finishes (or, passed to zlib, what is left)
        std::vector<std::uint8_t> output; // the finished stream
        std::size_t handed = 0; // of `output`, given to the caller
        bool compressed = false;
        bool streaming = false; // the stream goes on through zlib
        std::size_t replayed = 0; // of `input`, passed to zlib
        z_stream zlib {};
    };

    Deflation* deflation(z_stream* stream)
    {
        return stream ? reinterpret_cast<Deflation*>(stream->state) : nullptr;
    }

    void take_input(z_stream* stream, Deflation& d)
    {
        d.input.insert(d.input.end(), stream->next_in, stream->next_in + stream->avail_in);
        stream->total_in += stream->avail_in;
        stream->next_in += stream->avail_in;
        stream->avail_in = 0;
    }

    // Hands the caller as much of the finished stream as its room takes.
    int hand_out(z_stream* stream, Deflation& d)
    {
        const std::size_t count = std::min<std::size_t>(stream->avail_out, d.output.size() - d.handed);
        if (count > 0)
            std::memcpy(stream->next_out, d.output.data() + d.handed, count);
        d.handed += count;
        stream->next_out += count;
        stream->avail_out -= static_cast<uInt>(count);
        stream->total_out += count;
        return d.handed == d.output.size() ? Z_STREAM_END : Z_OK;
    }

    bool compress_whole(Deflation& d)
    {
        std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
            libdeflate_alloc_compressor(WHOLE_LEVEL), libdeflate_free_compressor);
        if (!compressor)
            return false;
        d.output.resize(libdeflate_zlib_compress_bound(compressor.get(), d.input.size()));
        const std::size_t written = libdeflate_zlib_compress(
            compressor.get(), d.input.data(), d.input.size(), d.output.data(), d.output.size());
        if (written == 0)
            return false;
        d.output.resize(written);
        std::vector<std::uint8_t>().swap(d.input);
        d.compressed = true;
        return true;
    }

    // One call of zlib's deflate on `d.zlib` with the given input and the caller's room for output.
    int zlib_step(
        z_stream* stream, Deflation& d, const std::uint8_t* input, std::size_t size, int flush, std::size_t& consumed)
    {
        d.zlib.next_in = const_cast<Bytef*>(input);
        d.zlib.avail_in = static_cast<uInt>(size);
        d.zlib.next_out = stream->next_out;
        d.zlib.avail_out = stream->avail_out;
        const int status = ::deflate(&d.zlib, flush);
        consumed = size - d.zlib.avail_in;
        stream->total_out += stream->avail_out - d.zlib.avail_out;
        stream->next_out = d.zlib.next_out;
        stream->avail_out = d.zlib.avail_out;
        return status;
    }

    int go_on_streaming(z_stream* stream, Deflation& d, int flush)
    {
        // What was gathered before the stream went to zlib is passed first, as room allows: the caller comes back
        // with more input, or to finish, and gets the rest then.
        if (d.replayed < d.input.size()) {
            std::size_t consumed = 0;
            const int status = zlib_step(stream, d, d.input.data() + d.replayed,
                std::min<std::size_t>(d.input.size() - d.replayed, 1u << 30), Z_NO_FLUSH, consumed);
            d.replayed += consumed;
            if (status == Z_STREAM_ERROR)
                return status;
            if (d.replayed < d.input.size())
                return Z_OK;
            std::vector<std::uint8_t>().swap(d.input);
            d.replayed = 0;
        }
        // zlib counts a call with nothing to do, or no room to do it in, as an error.
        if ((stream->avail_in == 0 && flush == Z_NO_FLUSH) || stream->avail_out == 0)
            return Z_OK;
        std::size_t consumed = 0;
        const int status = zlib_step(stream, d, stream->next_in, stream->avail_in, flush, consumed);
        stream->next_in += consumed;
        stream->avail_in -= static_cast<uInt>(consumed);
        stream->total_in += consumed;
        return status;
    }

} // namespace

int whole_deflate_init(z_stream* stream)
{
    if (!stream)
        return Z_STREAM_ERROR;
    auto* d = new (std::nothrow) Deflation;
    if (!d)
        return Z_MEM_ERROR;
    stream->state = reinterpret_cast<internal_state*>(d);
    stream->total_in = stream->total_out = 0;
    stream->msg = nullptr;
    return Z_OK;
}

int whole_deflate(z_stream* stream, int flush)
{
    Deflation* d = deflation(stream);
    if (!d || (flush != Z_NO_FLUSH && flush != Z_FINISH) || (stream->avail_in > 0 && !stream->next_in))
        return Z_STREAM_ERROR;
    if (d->streaming)
        return go_on_streaming(stream, *d, flush);
    // A finished stream takes nothing more.
    if (d->compressed && (stream->avail_in > 0 || flush != Z_FINISH))
        return Z_STREAM_ERROR;
    if (!d->compressed) {
        try {
            take_input(stream, *d);
            if (flush == Z_FINISH) {
                if (!compress_whole(*d))
                    return Z_MEM_ERROR;
            } else if (d->input.size() > WHOLE_DEFLATE_BYTES) {
                if (deflateInit(&d->zlib, Z_DEFAULT_COMPRESSION) != Z_OK)
                    return Z_MEM_ERROR;
                d->streaming = true;
                return go_on_streaming(stream, *d, flush);
            } else {
                return Z_OK;
            }
        } catch (const std::bad_alloc&) {
            return Z_MEM_ERROR;
        }
    }
    if (stream->avail_out == 0)
        return Z_BUF_ERROR;
    return hand_out(stream, *d);
}

int whole_deflate_end(z_stream* stream)
{
    Deflation* d = deflation(stream);
    if (!d)
        return Z_STREAM_ERROR;
    if (d->streaming)
        deflateEnd(&d->zlib);
    delete d;
    stream->state = nullptr;
    return Z_OK;
}

} // namespace folio::output
