#pragma once

#include <array>
#include <cstddef>

// A table of constant bytes several pages long, kept in a library's read-only data.
constexpr std::array<unsigned char, 128 * 1024> make_table(unsigned seed)
{
    std::array<unsigned char, 128 * 1024> table {};
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<unsigned char>(i * seed + seed);
    return table;
}

inline unsigned long sum(const unsigned char* bytes, std::size_t size)
{
    unsigned long total = 0;
    for (std::size_t i = 0; i < size; ++i)
        total += bytes[i] * (i % 7 + 1);
    return total;
}
