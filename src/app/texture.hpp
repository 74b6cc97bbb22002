#pragma once

#include <cstdint>
#include <utility>

namespace folio::renderer {
struct PageImage;
}

namespace folio::app {

// One OpenGL texture with one owner: made from pixels on the GUI thread, deleted when the object goes (also on the
// GUI thread, while the GL context is current). Moving hands the texture over; copying is not possible.
class Texture {
public:
    Texture() = default;
    // Uploads premultiplied RGBA rows, top to bottom, with linear filtering.
    static Texture from_rgba(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels);
    // Uploads a page image's pixels as they are (premultiplied native-endian words), with linear filtering.
    static Texture from_page_image(const renderer::PageImage& image);

    Texture(Texture&& other) noexcept
        : m_id(std::exchange(other.m_id, 0))
        , m_width(other.m_width)
        , m_height(other.m_height)
    {
    }
    Texture& operator=(Texture&& other) noexcept
    {
        if (this != &other) {
            release();
            m_id = std::exchange(other.m_id, 0);
            m_width = other.m_width;
            m_height = other.m_height;
        }
        return *this;
    }
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    ~Texture() { release(); }

    explicit operator bool() const { return m_id != 0; }
    // The id ImGui draws with (ImTextureID).
    void* imgui_id() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(m_id)); }
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }

private:
    // format and type are the OpenGL names of the pixels' layout.
    static Texture upload(
        std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels, unsigned format, unsigned type);
    void release();

    unsigned m_id = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
};

} // namespace folio::app
