#pragma once

#include <cstdint>

// The named colours of the window's two schemes. Plain 0xRRGGBB values, so that code without a GUI can compare them;
// `to_imgui` packs one for drawing.
namespace folio::theme {

enum class Scheme { Light, Dark };

struct Palette {
    std::uint32_t background; // window background, footer strip, welcome area
    std::uint32_t surface; // panels, cards, dialogs
    std::uint32_t surface_alt; // hovered list rows
    std::uint32_t border; // outlines of cards, dialogs, controls
    std::uint32_t text; // main text
    std::uint32_t text_muted; // secondary text, disabled symbols
    std::uint32_t accent; // primary buttons, links, current page, hovered outlines
    std::uint32_t accent_strong; // accent text, busy pills, the drop hint
    std::uint32_t on_accent; // text on `accent`
    std::uint32_t accent_soft; // selected chips, pressed controls, busy pills
    std::uint32_t control; // fill of buttons and chips
    std::uint32_t control_hover; // fill of hovered buttons and chips
    std::uint32_t control_strong; // hover circle of icon buttons, disabled primary buttons, boxes of check boxes
    std::uint32_t success;
    std::uint32_t success_soft;
    std::uint32_t warning;
    std::uint32_t warning_soft;
    std::uint32_t danger;
    std::uint32_t danger_soft;
    std::uint32_t page_backdrop; // behind the page view
    std::uint32_t page_outline; // outline of page cards and thumbnails
};

// Page cards are white in both schemes.
constexpr std::uint32_t PAGE_WHITE = 0xffffff;

const Palette& palette_of(Scheme scheme);

// The colour as ImGui's packed ABGR with the given alpha (255: opaque).
constexpr std::uint32_t to_imgui(std::uint32_t rgb, std::uint8_t alpha = 255)
{
    return (std::uint32_t(alpha) << 24) | ((rgb & 0xff) << 16) | (rgb & 0xff00) | ((rgb >> 16) & 0xff);
}

} // namespace folio::theme
