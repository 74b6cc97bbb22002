/*
 * Creates and deletes the OpenGL textures behind Texture. Both factory functions go through
 * upload, which restores the 2D binding the caller had, and release deletes a texture id exactly
 * once. Every call needs the GL context to be current on the calling thread.
 */
#include "app/texture.hpp"

#include "renderer/rasterizer.hpp"

#include <GL/gl.h>

namespace folio::app {

Texture Texture::upload(
    std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels, unsigned format, unsigned type)
{
    Texture texture;
    // An empty image or null pixels give a texture that tests false, rather than a zero-sized GL
    // object.
    if (width == 0 || height == 0 || !pixels)
        return texture;
    GLuint id = 0;
    glGenTextures(1, &id);
    if (id == 0)
        return texture;
    // The old binding is put back after the upload, so whatever was bound before is left as it
    // was.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Four-byte pixels keep every row 4-aligned, and a row length of 0 means the rows are packed
    // at `width` pixels each.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(width), GLsizei(height), 0, GLenum(format), GLenum(type), pixels);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    texture.m_id = id;
    texture.m_width = width;
    texture.m_height = height;
    return texture;
}

Texture Texture::from_rgba(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels)
{
    return upload(width, height, pixels, GL_RGBA, GL_UNSIGNED_BYTE);
}

Texture Texture::from_page_image(const renderer::PageImage& image)
{
    // This stops the upload from reading past the buffer: a 10x10 image needs at least 400 bytes.
    if (image.pixels.size() < std::size_t(image.width) * image.height * 4)
        return {};
    // cairo's words as they are: OpenGL reorders them while uploading, so no pass over the pixels is needed here.
    return upload(image.width, image.height, image.pixels.data(), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV);
}

void Texture::release()
{
    if (m_id != 0) {
        // m_id is zeroed, so a second release, or the destructor of a moved-from texture, does
        // nothing.
        GLuint id = m_id;
        glDeleteTextures(1, &id);
        m_id = 0;
    }
}

} // namespace folio::app
