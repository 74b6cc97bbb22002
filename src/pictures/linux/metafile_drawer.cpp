// Metafiles are turned into SVG (EMF by libemf2svg, WMF by libwmf's SVG layer) and drawn by librsvg.
#include "pictures/linux/svg_raster.hpp"
#include "pictures/picture_drawer.hpp"
#include "pictures/wmf_header.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>
#include <mutex>
#include <string>
#include <vector>

namespace folio::pictures {

namespace {

    std::int32_t le32s(std::span<const std::uint8_t> b, std::size_t at)
    {
        return static_cast<std::int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t { b[at + 3] } << 24);
    }

    // libemf2svg reads a record's type before it checks that the record fits, so the copy it gets carries zeros
    // past the end.
    constexpr std::size_t READ_SLACK = 64;

    std::optional<RgbaImage> draw_emf(std::span<const std::uint8_t> bytes, PixelSize size)
    {
        constexpr std::size_t HEADER_SIZE = 88;
        if (bytes.size() < HEADER_SIZE)
            return std::nullopt;
        // The header's bounds (device pixels) are where libemf2svg puts the SVG origin; the frame (0.01 mm) is the
        // picture's extent, which is what gets stretched over the target.
        const double bounds_left = le32s(bytes, 8), bounds_top = le32s(bytes, 12);
        const double bounds_right = le32s(bytes, 16), bounds_bottom = le32s(bytes, 20);
        const double frame_left = le32s(bytes, 24), frame_top = le32s(bytes, 28);
        const double frame_right = le32s(bytes, 32), frame_bottom = le32s(bytes, 36);
        const double device_x = le32s(bytes, 72), device_y = le32s(bytes, 76);
        const double mm_x = le32s(bytes, 80), mm_y = le32s(bytes, 84);

        linux_impl::SourceRect source;
        if (device_x > 0 && device_y > 0 && mm_x > 0 && mm_y > 0 && frame_right > frame_left
            && frame_bottom > frame_top) {
            const double px_x = device_x / (mm_x * 100.0), px_y = device_y / (mm_y * 100.0);
            source = { frame_left * px_x - bounds_left, frame_top * px_y - bounds_top,
                (frame_right - frame_left) * px_x, (frame_bottom - frame_top) * px_y };
        } else {
            source = { 0, 0, bounds_right - bounds_left, bounds_bottom - bounds_top };
        }
        if (!(source.width > 0) || !(source.height > 0))
            return std::nullopt;

        std::vector<char> contents(bytes.size() + READ_SLACK, 0);
        std::memcpy(contents.data(), bytes.data(), bytes.size());
        generatorOptions options {};
        options.nameSpace = const_cast<char*>("");
        options.verbose = false;
        options.emfplus = false;
        options.svgDelimiter = true;
        char* svg = nullptr;
        std::size_t svg_length = 0;
        const int ok = emf2svg(contents.data(), bytes.size(), &svg, &svg_length, &options);
        std::string text;
        if (svg) {
            text.assign(svg, svg_length);
            std::free(svg);
        }
        if (!ok || text.empty())
            return std::nullopt;
        return linux_impl::rasterize_svg(text, source, size);
    }

    // libwmf's allocations go through here so that one metafile cannot take more than this much memory.
    constexpr std::size_t WMF_MEMORY_LIMIT = 256u << 20;

    struct WmfAllocator {
        std::size_t used = 0;

        static constexpr std::size_t HEADER = 16;

        static void* allocate(void* context, std::size_t size)
        {
            auto* self = static_cast<WmfAllocator*>(context);
            if (size > WMF_MEMORY_LIMIT - self->used)
                return nullptr;
            auto* block = static_cast<unsigned char*>(std::malloc(size + HEADER));
            if (!block)
                return nullptr;
            std::memcpy(block, &size, sizeof size);
            self->used += size;
            return block + HEADER;
        }
        static void release(void* context, void* memory)
        {
            if (!memory)
                return;
            auto* self = static_cast<WmfAllocator*>(context);
            auto* block = static_cast<unsigned char*>(memory) - HEADER;
            std::size_t size;
            std::memcpy(&size, block, sizeof size);
            self->used -= size;
            std::free(block);
        }
        static void* reallocate(void* context, void* memory, std::size_t size)
        {
            if (!memory)
                return allocate(context, size);
            auto* self = static_cast<WmfAllocator*>(context);
            auto* block = static_cast<unsigned char*>(memory) - HEADER;
            std::size_t old_size;
            std::memcpy(&old_size, block, sizeof old_size);
            if (size > old_size && size - old_size > WMF_MEMORY_LIMIT - self->used)
                return nullptr;
            auto* grown = static_cast<unsigned char*>(std::realloc(block, size + HEADER));
            if (!grown)
                return nullptr;
            std::memcpy(grown, &size, sizeof size);
            self->used = self->used - old_size + size;
            return grown + HEADER;
        }
    };

    // libwmf needs a font map even when a picture has no text; the URW base 35 fonts come with one.
    constexpr const char* WMF_FONT_MAP = "/etc/ghostscript/fontmap.d/10fonts-urw-base35.conf";

    // libwmf keeps state in static buffers (its .bss holds 16 KB), so only one thread uses it at a time.
    std::mutex& wmf_lock()
    {
        static std::mutex lock;
        return lock;
    }

    // Two faults of libwmf's SVG output are mended before librsvg reads it: embedded pictures use xlink:href
    // without declaring the namespace, and they give their position twice (in x/y and in the transform).
    std::string mend_wmf_svg(const std::string& svg)
    {
        std::string out;
        out.reserve(svg.size() + 128);
        std::size_t at = svg.find("<svg ");
        if (at == std::string::npos)
            return svg;
        const std::size_t tag_end = svg.find('>', at);
        const std::string_view svg_tag(svg.data() + at, tag_end == std::string::npos ? 0 : tag_end - at);
        out.append(svg, 0, at + 5);
        if (svg_tag.find("xmlns=") == std::string_view::npos)
            out.append("xmlns=\"http://www.w3.org/2000/svg\" ");
        if (svg_tag.find("xmlns:xlink=") == std::string_view::npos)
            out.append("xmlns:xlink=\"http://www.w3.org/1999/xlink\" ");
        at += 5;
        // In every <image> that has a transform, x and y become 0: the transform alone places the picture.
        constexpr std::string_view image_start = "<image x=\"";
        for (;;) {
            const std::size_t image = svg.find(image_start, at);
            if (image == std::string::npos)
                break;
            const std::size_t close = svg.find('>', image);
            const std::size_t transform = svg.find("transform=", image);
            const std::size_t x_end = svg.find('"', image + image_start.size());
            const std::size_t y_start = x_end == std::string::npos ? x_end : svg.find(" y=\"", x_end);
            const std::size_t y_end = y_start == std::string::npos ? y_start : svg.find('"', y_start + 4);
            if (close == std::string::npos || transform > close || y_end == std::string::npos || y_end > close) {
                out.append(svg, at, image + image_start.size() - at);
                at = image + image_start.size();
                continue;
            }
            out.append(svg, at, image - at);
            out.append("<image x=\"0\" y=\"0\"");
            at = y_end + 1;
        }
        out.append(svg, at, std::string::npos);
        return out;
    }

    std::optional<RgbaImage> draw_wmf(std::span<const std::uint8_t> bytes, PixelSize size)
    {
        // libwmf works in its own device units: logical units less the window origin, times 72 / units per inch
        // for placeable files. The picture's frame is carried into those units and stretched over the target.
        double left, top, right, bottom, scale = 1.0;
        if (auto placeable = read_placeable_header(bytes)) {
            if (placeable->units_per_inch == 0)
                return std::nullopt;
            scale = 72.0 / placeable->units_per_inch;
            left = placeable->frame.left;
            top = placeable->frame.top;
            right = placeable->frame.right;
            bottom = placeable->frame.bottom;
        } else if (auto window = read_wmf_window(bytes)) {
            left = window->left;
            top = window->top;
            right = window->right;
            bottom = window->bottom;
        } else {
            return std::nullopt;
        }
        if (!(right > left) || !(bottom > top))
            return std::nullopt;
        const LogicalPoint origin = read_wmf_window_origin(bytes);

        std::vector<unsigned char> contents(bytes.begin(), bytes.end());
        std::string svg;
        {
            std::lock_guard guard(wmf_lock());
            WmfAllocator allocator;
            wmfAPI_Options options {};
            options.context = &allocator;
            options.malloc = &WmfAllocator::allocate;
            options.realloc = &WmfAllocator::reallocate;
            options.free = &WmfAllocator::release;
            options.function = wmf_svg_function;
            options.gs_fontmap_file = const_cast<char*>(WMF_FONT_MAP);
            const unsigned long flags = WMF_OPT_ALLOC | WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL
                | WMF_OPT_GS_FONTMAP | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
            wmfAPI* api = nullptr;
            if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
                if (api)
                    wmf_api_destroy(api);
                return std::nullopt;
            }
            // Output goes through a C memory stream, which grows geometrically (libwmf's own grows by 256 bytes).
            char* buffer = nullptr;
            std::size_t buffer_size = 0;
            FILE* out = open_memstream(&buffer, &buffer_size);
            bool ok = out != nullptr;
            wmfD_Rect bbox {};
            ok = ok && wmf_mem_open(api, contents.data(), static_cast<long>(contents.size())) == wmf_E_None;
            ok = ok && wmf_scan(api, 0, &bbox) == wmf_E_None;
            wmf_svg_t* device = WMF_SVG_GetData(api);
            if (ok) {
                device->out = wmf_stream_create(api, out);
                ok = device->out != nullptr;
            }
            if (ok) {
                device->Description = const_cast<char*>("");
                device->bbox.TL.x = static_cast<float>((left - origin.x) * scale);
                device->bbox.TL.y = static_cast<float>((top - origin.y) * scale);
                device->bbox.BR.x = static_cast<float>((right - origin.x) * scale);
                device->bbox.BR.y = static_cast<float>((bottom - origin.y) * scale);
                device->width = size.width;
                device->height = size.height;
                device->flags |= WMF_SVG_INLINE_IMAGES;
                bbox = device->bbox;
                ok = wmf_play(api, 0, &bbox) == wmf_E_None;
                // wmf_stream_destroy writes through the memory pointer a FILE stream does not have; the stream's
                // memory is libwmf's and goes with the API.
            }
            wmf_api_destroy(api);
            if (out)
                std::fclose(out);
            if (buffer) {
                if (ok)
                    svg.assign(buffer, buffer_size);
                std::free(buffer);
            }
        }
        if (svg.empty())
            return std::nullopt;
        return linux_impl::rasterize_svg(mend_wmf_svg(svg),
            { 0, 0, static_cast<double>(size.width), static_cast<double>(size.height) }, size);
    }

} // namespace

std::optional<RgbaImage> draw_metafile(MetafileFormat format, std::span<const std::uint8_t> bytes, PixelSize size)
{
    if (size.width == 0 || size.height == 0 || size.width > MAX_PICTURE_SIDE || size.height > MAX_PICTURE_SIDE)
        return std::nullopt;
    return format == MetafileFormat::Emf ? draw_emf(bytes, size) : draw_wmf(bytes, size);
}

} // namespace folio::pictures
