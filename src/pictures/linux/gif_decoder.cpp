/*
 * Decodes the first image of a GIF through giflib, reading straight from an in-memory span, and
 * accepts it only when it covers the whole logical screen and every pixel index falls inside its
 * colour table. read_input feeds giflib from the Input cursor stored in the handle's UserData, and
 * GifClose ties the handle to a unique_ptr so every early return closes it. decode_plain_gif first
 * checks the signature and screen size from the raw bytes, then walks the extension records to
 * pick up the transparent index, reads the index rows (deinterlacing if needed) and maps them to
 * RGBA.
 */
#include "pictures/linux/gif_decoder.hpp"

#include "pictures/picture_convert.hpp"

#include <cstring>
#include <gif_lib.h>
#include <memory>
#include <new>

namespace folio::pictures::linux_impl {

namespace {

    // The read cursor that giflib's callback advances; offset never passes bytes.size(), because
    // read_input copies at most what is left.
    struct Input {
        std::span<const std::uint8_t> bytes;
        std::size_t offset = 0;
    };

    // Copies up to `wanted` bytes, fewer near the end, and returns the count copied; a negative
    // request copies nothing. A short count is how giflib learns the data ran out, so truncated
    // files fail inside giflib rather than reading past the span.
    int read_input(GifFileType* gif, GifByteType* out, int wanted)
    {
        auto* input = static_cast<Input*>(gif->UserData);
        const std::size_t left = input->bytes.size() - input->offset;
        const std::size_t count = wanted < 0 ? 0 : std::min<std::size_t>(std::size_t(wanted), left);
        std::memcpy(out, input->bytes.data() + input->offset, count);
        input->offset += count;
        return int(count);
    }

    // The error code DGifCloseFile reports is ignored: closing only releases the handle.
    struct GifClose {
        void operator()(GifFileType* gif) const
        {
            int error = 0;
            DGifCloseFile(gif, &error);
        }
    };

} // namespace

std::optional<RgbaRaster> decode_plain_gif(std::span<const std::uint8_t> bytes)
{
    // "GIF8" covers both the 87a and 89a signatures; 13 bytes is the signature, version and
    // logical screen descriptor, whose little-endian width and height sit at bytes 6 to 9.
    if (bytes.size() < 13 || std::memcmp(bytes.data(), "GIF8", 4) != 0)
        return std::nullopt;
    // The screen's size is read before anything is decoded: giflib takes a whole image's pixels at once.
    const std::uint32_t screen_width = bytes[6] | bytes[7] << 8, screen_height = bytes[8] | bytes[9] << 8;
    if (screen_width == 0 || screen_height == 0 || screen_width > MAX_PICTURE_SIDE || screen_height > MAX_PICTURE_SIDE)
        return std::nullopt;
    Input input { bytes, 0 };
    int error = 0;
    // `input` is the handle's UserData and is declared before `gif`, so it outlives every read
    // giflib makes, including those during close.
    std::unique_ptr<GifFileType, GifClose> gif(DGifOpen(&input, read_input, &error));
    // giflib's own screen size must match the bytes checked above, so the side limit holds for the
    // sizes used below.
    if (!gif || std::uint32_t(gif->SWidth) != screen_width || std::uint32_t(gif->SHeight) != screen_height)
        return std::nullopt;
    // Only the first image is read: the extensions before it (the last graphic control block says which colour is
    // transparent), then its pixels.
    int transparent = NO_TRANSPARENT_COLOR;
    while (true) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR)
            return std::nullopt;
        if (type == IMAGE_DESC_RECORD_TYPE)
            break;
        if (type != EXTENSION_RECORD_TYPE)
            return std::nullopt;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR)
            return std::nullopt;
        // block[0] is the sub-block's length byte and block + 1 its data, the form
        // DGifExtensionToGCB takes; a later control block overrides an earlier one.
        if (code == GRAPHICS_EXT_FUNC_CODE && block) {
            GraphicsControlBlock control {};
            if (DGifExtensionToGCB(block[0], block + 1, &control) != GIF_OK)
                return std::nullopt;
            transparent = control.TransparentColor;
        }
        // The extension's remaining sub-blocks must be consumed before the next record type can be
        // read; block turns null at the terminator.
        while (block) {
            if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR)
                return std::nullopt;
        }
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
        return std::nullopt;
    const GifImageDesc& desc = gif->Image;
    // A local colour table takes precedence over the global one.
    const ColorMapObject* colours = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (desc.Left != 0 || desc.Top != 0 || std::uint32_t(desc.Width) != screen_width
        || std::uint32_t(desc.Height) != screen_height || !colours || !colours->Colors || colours->ColorCount <= 0)
        return std::nullopt;
    const std::size_t count = std::size_t(screen_width) * screen_height;
    // nothrow turns an allocation failure into an empty result instead of an exception; one byte
    // per pixel, e.g. 4000 by 3000 is 12 000 000 bytes.
    std::unique_ptr<GifPixelType[]> indices(new (std::nothrow) GifPixelType[count]);
    if (!indices)
        return std::nullopt;
    if (desc.Interlace) {
        // Rows come in four passes: every eighth from 0, every eighth from 4, every fourth from 2, every second
        // from 1.
        constexpr std::uint32_t FIRST[] = { 0, 4, 2, 1 }, STEP[] = { 8, 8, 4, 2 };
        // For a height of 10 the passes fill rows 0, 8; then 4; then 2, 6; then 1, 3, 5, 7, 9.
        for (int pass = 0; pass < 4; ++pass)
            for (std::uint32_t y = FIRST[pass]; y < screen_height; y += STEP[pass])
                if (DGifGetLine(gif.get(), indices.get() + std::size_t(y) * screen_width, int(screen_width))
                    == GIF_ERROR)
                    return std::nullopt;
    } else if (DGifGetLine(gif.get(), indices.get(), int(count)) == GIF_ERROR) {
        return std::nullopt;
    }

    RgbaRaster out;
    out.width = screen_width;
    out.height = screen_height;
    // Four bytes a pixel, red, green, blue, alpha.
    out.pixels.resize(count * 4);
    std::uint8_t* pixel = out.pixels.data();
    for (std::size_t i = 0; i < count; ++i, pixel += 4) {
        const int index = indices[i];
        // The transparent index is tested before the table range, so a transparent index beyond
        // the table still yields a clear pixel; NO_TRANSPARENT_COLOR matches no index.
        if (index == transparent) {
            std::memset(pixel, 0, 4);
            continue;
        }
        // One index outside the table rejects the whole image, leaving it to the other decoder.
        if (index >= colours->ColorCount)
            return std::nullopt;
        const GifColorType& colour = colours->Colors[index];
        pixel[0] = colour.Red;
        pixel[1] = colour.Green;
        pixel[2] = colour.Blue;
        pixel[3] = 0xFF;
    }
    return out;
}

} // namespace folio::pictures::linux_impl
