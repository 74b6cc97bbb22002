#pragma once

// Small pictures built in memory for tests: metafiles, bitmaps and PNGs with known sizes and colours.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace folio::test {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, std::uint32_t v)
{
    b.push_back(v & 0xFF);
    b.push_back(v >> 8 & 0xFF);
}
inline void put32(Bytes& b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// One WMF record: size in 16-bit words, function, parameters.
inline void wmf_record(Bytes& b, std::uint16_t function, std::initializer_list<std::int32_t> params)
{
    put32(b, 3 + std::uint32_t(params.size()));
    put16(b, function);
    for (auto p : params)
        put16(b, std::uint16_t(p));
}

// A plain WMF (no placeable header) made of the given records, with the end-of-file record added.
inline Bytes wmf_of(Bytes records)
{
    wmf_record(records, 0x0000, {});
    Bytes b;
    put16(b, 1);
    put16(b, 9);
    put16(b, 0x0300);
    put32(b, std::uint32_t(9 + records.size() / 2));
    put16(b, 4);
    put32(b, 8);
    put16(b, 0);
    b.insert(b.end(), records.begin(), records.end());
    return b;
}

// A solid brush (0x00BBGGRR) and a null pen, selected: objects 0 and 1.
inline void wmf_solid_no_pen(Bytes& records, std::uint32_t colorref)
{
    wmf_record(records, 0x02FC, { 0, std::int32_t(colorref & 0xFFFF), std::int32_t(colorref >> 16), 0 });
    wmf_record(records, 0x012D, { 0 });
    wmf_record(records, 0x02FA, { 5, 0, 0, 0, 0 });
    wmf_record(records, 0x012D, { 1 });
}

// A plain WMF (no placeable header) that fills its window with one colour (0x00BBGGRR). With with_extent false it
// has no set-window-extent record.
inline Bytes wmf_filled(std::int16_t org_x, std::int16_t org_y, std::int16_t ext_x, std::int16_t ext_y,
    std::uint32_t colorref, bool with_extent = true)
{
    Bytes records;
    wmf_record(records, 0x020B, { org_y, org_x });
    if (with_extent)
        wmf_record(records, 0x020C, { ext_y, ext_x });
    // CREATEBRUSHINDIRECT: solid style, colour, hatch; SELECTOBJECT 0; NULL pen (stock objects are not in WMF, so
    // a CREATEPENINDIRECT with PS_NULL is used).
    wmf_record(records, 0x02FC, { 0, std::int32_t(colorref & 0xFFFF), std::int32_t(colorref >> 16), 0 });
    wmf_record(records, 0x012D, { 0 });
    wmf_record(records, 0x02FA, { 5, 0, 0, 0, 0 });
    wmf_record(records, 0x012D, { 1 });
    wmf_record(records, 0x041B, { org_y + ext_y, org_x + ext_x, org_y, org_x });
    wmf_record(records, 0x0000, {});
    Bytes b;
    put16(b, 1); // in memory
    put16(b, 9); // header size in words
    put16(b, 0x0300);
    put32(b, std::uint32_t(9 + records.size() / 2));
    put16(b, 2); // objects
    put32(b, 8); // largest record
    put16(b, 0);
    b.insert(b.end(), records.begin(), records.end());
    return b;
}

// An EMF whose frame is frame_w x frame_h device pixels (96 per inch) holding `records`; the EOF record is added.
inline Bytes emf_of(std::int32_t frame_w, std::int32_t frame_h, Bytes records, std::uint32_t count)
{
    put32(records, 14); put32(records, 20); put32(records, 0); put32(records, 16); put32(records, 20);
    Bytes b;
    put32(b, 1); // EMR_HEADER
    put32(b, 88);
    put32(b, 0); put32(b, 0); put32(b, frame_w); put32(b, frame_h); // bounds
    // Frame in 0.01 mm at 96 px per inch: px * 2540 / 96.
    put32(b, 0); put32(b, 0); put32(b, std::uint32_t(frame_w * 2540 / 96)); put32(b, std::uint32_t(frame_h * 2540 / 96));
    put32(b, 0x464D4520); // " EMF"
    put32(b, 0x00010000);
    put32(b, std::uint32_t(88 + records.size()));
    put32(b, count + 2);
    put16(b, 2); // handles
    put16(b, 0);
    put32(b, 0); put32(b, 0); put32(b, 0); // description, palette
    put32(b, 960); put32(b, 960); // device pixels
    put32(b, 254); put32(b, 254); // device millimetres: 96 px per inch
    b.insert(b.end(), records.begin(), records.end());
    return b;
}

// Records that select a solid brush of one colour (0x00BBGGRR) and no pen.
inline Bytes emf_solid_brush(std::uint32_t colorref)
{
    Bytes r;
    // CREATEBRUSHINDIRECT (39): index 1, solid, colour, hatch.
    put32(r, 39); put32(r, 24); put32(r, 1); put32(r, 0); put32(r, colorref); put32(r, 0);
    // SELECTOBJECT (37) brush 1, then the stock NULL_PEN (0x80000008).
    put32(r, 37); put32(r, 12); put32(r, 1);
    put32(r, 37); put32(r, 12); put32(r, 0x80000008);
    return r;
}

// A RECTANGLE (43) record.
inline void emf_rectangle(Bytes& r, std::int32_t l, std::int32_t t, std::int32_t rt, std::int32_t b)
{
    put32(r, 43); put32(r, 24); put32(r, std::uint32_t(l)); put32(r, std::uint32_t(t)); put32(r, std::uint32_t(rt)); put32(r, std::uint32_t(b));
}

// An EMF whose frame is frame_w x frame_h device pixels (96 per inch), filled with one colour by a rectangle
// covering the frame.
inline Bytes emf_filled(std::int32_t frame_w, std::int32_t frame_h, std::uint32_t colorref)
{
    Bytes records = emf_solid_brush(colorref);
    emf_rectangle(records, 0, 0, frame_w, frame_h);
    return emf_of(frame_w, frame_h, records, 4);
}

// A 24-bit bottom-up BMP of one colour; the header may claim any size (the pixel data is only written when
// with_pixels is true).
inline Bytes bmp_filled(std::int32_t width, std::int32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t bl,
    bool with_pixels = true)
{
    const std::uint32_t row = (std::uint32_t(width) * 3 + 3) & ~3u;
    const std::uint32_t data = with_pixels ? row * std::uint32_t(height < 0 ? -height : height) : 0;
    Bytes b { 'B', 'M' };
    put32(b, 54 + data);
    put32(b, 0);
    put32(b, 54);
    put32(b, 40);
    put32(b, std::uint32_t(width));
    put32(b, std::uint32_t(height));
    put16(b, 1);
    put16(b, 24);
    put32(b, 0);
    put32(b, data);
    put32(b, 2835);
    put32(b, 2835);
    put32(b, 0);
    put32(b, 0);
    for (std::uint32_t i = 0; with_pixels && i < std::uint32_t(height < 0 ? -height : height); ++i) {
        for (std::int32_t x = 0; x < width; ++x) {
            b.push_back(bl);
            b.push_back(g);
            b.push_back(r);
        }
        b.resize(b.size() + (row - std::uint32_t(width) * 3), 0);
    }
    return b;
}

// A two-colour GIF (colour 0 opaque red, colour 1 green) of width x height, every pixel colour 0, written with a
// clear code before each pixel so that the codes stay 3 bits wide.
inline Bytes gif_red(std::uint16_t width, std::uint16_t height)
{
    Bytes b { 'G', 'I', 'F', '8', '9', 'a' };
    put16(b, width);
    put16(b, height);
    b.push_back(0x80); // global colour table of 2 entries
    b.push_back(0);
    b.push_back(0);
    for (std::uint8_t c : { 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00 })
        b.push_back(c);
    b.push_back(0x2C);
    put16(b, 0);
    put16(b, 0);
    put16(b, width);
    put16(b, height);
    b.push_back(0);
    b.push_back(2); // minimum code size
    Bytes data;
    std::uint32_t bits = 0, nbits = 0;
    auto emit = [&](std::uint32_t code) {
        bits |= code << nbits;
        nbits += 3;
        while (nbits >= 8) {
            data.push_back(bits & 0xFF);
            bits >>= 8;
            nbits -= 8;
        }
    };
    for (std::uint32_t i = 0; i < std::uint32_t(width) * height; ++i) {
        emit(4); // clear
        emit(0);
    }
    emit(5); // end of information
    if (nbits)
        data.push_back(bits & 0xFF);
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - at);
        b.push_back(std::uint8_t(n));
        b.insert(b.end(), data.begin() + at, data.begin() + at + n);
    }
    b.push_back(0);
    b.push_back(0x3B);
    return b;
}

} // namespace folio::test
