/*
 * Holds the two fixed colour tables and hands out the one for a scheme; the tables are constants
 * inside the file, so callers only ever get a reference to one of them through palette_of.
 */
#include "theme/palette.hpp"

namespace folio::theme {

namespace {

    // Every field is set by name in declaration order, as designated initialisers require; a field
    // added to Palette and left out here starts as zero, which is black.
    constexpr Palette LIGHT {
        .background = 0xf5f6f8,
        .surface = 0xffffff,
        .surface_alt = 0xf3f6fb,
        .border = 0xe2e5eb,
        .text = 0x1a1c22,
        .text_muted = 0x5f6471,
        .accent = 0xb8205e,
        .accent_strong = 0x9c1a50,
        .on_accent = 0xffffff,
        .accent_soft = 0xfbe8f0,
        .control = 0xffffff,
        .control_hover = 0xeff1f5,
        .control_strong = 0xe9ebf0,
        .success = 0x17794a,
        .success_soft = 0xe5f4ec,
        .warning = 0x8f5600,
        .warning_soft = 0xfbf0dc,
        .danger = 0xc0302e,
        .danger_soft = 0xfcebea,
        .page_backdrop = 0xe9ebef,
        .page_outline = 0xc9cdd5,
    };

    constexpr Palette DARK {
        .background = 0x121318,
        .surface = 0x1b1d24,
        .surface_alt = 0x22252e,
        .border = 0x2c2f3a,
        .text = 0xeaecf1,
        .text_muted = 0x989dab,
        .accent = 0xf07aaa,
        .accent_strong = 0xf7a6c8,
        .on_accent = 0x1c0a12,
        .accent_soft = 0x3a1828,
        .control = 0x23262f,
        .control_hover = 0x2c303b,
        .control_strong = 0x2e313c,
        .success = 0x5ccb8f,
        .success_soft = 0x1b3328,
        .warning = 0xe5ae55,
        .warning_soft = 0x3a2e19,
        .danger = 0xff8a85,
        .danger_soft = 0x3e2226,
        .page_backdrop = 0x0c0d11,
        .page_outline = 0x3a3e4a,
    };

} // namespace

const Palette& palette_of(Scheme scheme)
{
    // Any scheme other than Dark gets LIGHT; the reference points at a namespace-scope constant,
    // so it stays valid for the whole run.
    return scheme == Scheme::Dark ? DARK : LIGHT;
}

} // namespace folio::theme
