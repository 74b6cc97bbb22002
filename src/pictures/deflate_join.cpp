#include "pictures/deflate_join.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace folio::pictures {

namespace {

    constexpr int MAX_CODE_BITS = 15;
    // Codes this long or shorter are looked up at once; longer ones are read a bit at a time.
    constexpr int FAST_BITS = 11;

    // The bits of a stream, read lowest first.
    class BitReader {
    public:
        explicit BitReader(std::span<const std::uint8_t> bytes)
            : m_bytes(bytes)
        {
        }

        std::uint64_t position() const { return m_position; }
        bool overrun() const { return m_position > std::uint64_t(m_bytes.size()) * 8; }

        // The next `count` bits (at most 25) without taking them; bits past the end read as zero.
        std::uint32_t peek(int count) const
        {
            const std::uint64_t byte = m_position / 8;
            std::uint64_t window = 0;
            if (std::endian::native == std::endian::little && byte + 8 <= m_bytes.size()) {
                std::memcpy(&window, m_bytes.data() + byte, 8);
            } else {
                for (std::uint64_t i = 0; i < 8 && byte + i < m_bytes.size(); ++i)
                    window |= std::uint64_t(m_bytes[std::size_t(byte + i)]) << (8 * i);
            }
            return std::uint32_t(window >> (m_position % 8)) & ((1u << count) - 1);
        }

        void skip(int count) { m_position += std::uint64_t(count); }

        std::uint32_t take(int count)
        {
            const std::uint32_t value = count ? peek(count) : 0;
            skip(count);
            return value;
        }

        void to_byte() { m_position = (m_position + 7) / 8 * 8; }
        void skip_bytes(std::uint64_t count) { m_position += count * 8; }

        std::span<const std::uint8_t> bytes() const { return m_bytes; }
        void set_position(std::uint64_t position) { m_position = position; }

    private:
        std::span<const std::uint8_t> m_bytes;
        std::uint64_t m_position = 0;
    };

    // A canonical Huffman code as deflate builds it from code lengths.
    class Code {
    public:
        // False when the lengths do not make a usable code (oversubscribed).
        bool build(const std::uint8_t* lengths, int count)
        {
            m_count.fill(0);
            for (int symbol = 0; symbol < count; ++symbol)
                ++m_count[lengths[symbol]];
            m_count[0] = 0;
            int left = 1;
            for (int length = 1; length <= MAX_CODE_BITS; ++length) {
                left = left * 2 - m_count[length];
                if (left < 0)
                    return false;
            }
            std::array<int, MAX_CODE_BITS + 2> offset {};
            for (int length = 1; length <= MAX_CODE_BITS; ++length)
                offset[length + 1] = offset[length] + m_count[length];
            for (int symbol = 0; symbol < count; ++symbol) {
                if (lengths[symbol])
                    m_symbols[offset[lengths[symbol]]++] = std::uint16_t(symbol);
            }
            // The table of short codes: indexed by the next FAST_BITS bits as read, each entry the symbol and its
            // length (0: a longer code).
            m_fast.fill(0);
            int code = 0, index = 0;
            for (int length = 1; length <= FAST_BITS; ++length) {
                for (int i = 0; i < m_count[length]; ++i, ++code, ++index) {
                    int reversed = 0;
                    for (int bit = 0; bit < length; ++bit)
                        reversed |= ((code >> bit) & 1) << (length - 1 - bit);
                    for (int fill = reversed; fill < (1 << FAST_BITS); fill += 1 << length)
                        m_fast[fill] = std::uint32_t(m_symbols[index]) << 8 | std::uint32_t(length);
                }
                code <<= 1;
            }
            return true;
        }

        // The entry of the short codes' table for the next FAST_BITS bits: the symbol above the low 8 bits, its
        // length in them (0: a longer code, to be decoded by decode()).
        std::uint32_t fast_entry(std::uint32_t next_bits) const { return m_fast[next_bits & ((1u << FAST_BITS) - 1)]; }

        // The next symbol, or -1 for bits that make no code.
        int decode(BitReader& bits) const
        {
            const std::uint32_t entry = m_fast[bits.peek(FAST_BITS)];
            if (entry & 0xff) {
                bits.skip(int(entry & 0xff));
                return int(entry >> 8);
            }
            int code = 0, first = 0, index = 0;
            for (int length = 1; length <= MAX_CODE_BITS; ++length) {
                code |= int(bits.take(1));
                const int count = m_count[length];
                if (code - count < first)
                    return m_symbols[index + (code - first)];
                index += count;
                first = (first + count) << 1;
                code <<= 1;
            }
            return -1;
        }

    private:
        std::array<int, MAX_CODE_BITS + 1> m_count {};
        std::array<std::uint16_t, 288> m_symbols {};
        std::array<std::uint32_t, 1 << FAST_BITS> m_fast {};
    };

    constexpr std::array<std::uint8_t, 29> LENGTH_EXTRA
        = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0 };
    constexpr std::array<std::uint8_t, 30> DISTANCE_EXTRA
        = { 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13 };

    // Most bits a literal or a length with its distance take: two 15-bit codes, 5 and 13 extra bits.
    constexpr int MOST_BITS_A_SYMBOL = 48;

    // Skips codes while they are short and the stream has whole words left, from a word of bits held at hand;
    // stops before the end of the block, a long code or a code that is not one, leaving those to the careful reader.
    void skip_short_codes(BitReader& bits, const Code& lengths, const Code& distances)
    {
        if constexpr (std::endian::native != std::endian::little)
            return;
        const std::span<const std::uint8_t> bytes = bits.bytes();
        std::uint64_t position = bits.position();
        while (position / 8 + 8 <= bytes.size()) {
            std::uint64_t window;
            std::memcpy(&window, bytes.data() + position / 8, 8);
            window >>= position % 8;
            int held = 64 - int(position % 8);
            for (;;) {
                // Bits past those held read as zeros: a code found is only taken when all of its bits are held.
                const std::uint32_t entry = lengths.fast_entry(std::uint32_t(window));
                const int length = int(entry & 0xff);
                const std::uint32_t symbol = entry >> 8;
                if (length != 0 && symbol < 256 && length <= held) {
                    window >>= length;
                    held -= length;
                    position += std::uint64_t(length);
                    continue;
                }
                if (held < MOST_BITS_A_SYMBOL)
                    break; // look again with a full word
                if (length == 0 || symbol == 256 || symbol - 257 >= LENGTH_EXTRA.size()) {
                    bits.set_position(position);
                    return;
                }
                const int extra = LENGTH_EXTRA[symbol - 257];
                const std::uint32_t distance_entry = distances.fast_entry(std::uint32_t(window >> (length + extra)));
                const int distance_length = int(distance_entry & 0xff);
                const std::uint32_t distance = distance_entry >> 8;
                if (distance_length == 0 || distance >= DISTANCE_EXTRA.size()) {
                    bits.set_position(position);
                    return;
                }
                const int taken = length + extra + distance_length + DISTANCE_EXTRA[distance];
                window >>= taken;
                held -= taken;
                position += std::uint64_t(taken);
            }
        }
        bits.set_position(position);
    }

    // Reads the codes of a block up to its end-of-block code.
    bool skip_codes(BitReader& bits, const Code& lengths, const Code& distances)
    {
        for (;;) {
            skip_short_codes(bits, lengths, distances);
            const int symbol = lengths.decode(bits);
            if (symbol < 0 || bits.overrun())
                return false;
            if (symbol < 256)
                continue;
            if (symbol == 256)
                return true;
            if (symbol - 257 >= int(LENGTH_EXTRA.size()))
                return false;
            bits.skip(LENGTH_EXTRA[std::size_t(symbol - 257)]);
            const int distance = distances.decode(bits);
            if (distance < 0 || distance >= int(DISTANCE_EXTRA.size()))
                return false;
            bits.skip(DISTANCE_EXTRA[std::size_t(distance)]);
        }
    }

    bool fixed_codes(Code& lengths, Code& distances)
    {
        std::array<std::uint8_t, 288> length_bits {};
        for (int symbol = 0; symbol < 288; ++symbol)
            length_bits[std::size_t(symbol)] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
        std::array<std::uint8_t, 30> distance_bits {};
        distance_bits.fill(5);
        return lengths.build(length_bits.data(), 288) && distances.build(distance_bits.data(), 30);
    }

    bool dynamic_codes(BitReader& bits, Code& lengths, Code& distances)
    {
        static constexpr std::array<std::uint8_t, 19> ORDER
            = { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15 };
        const int length_count = int(bits.take(5)) + 257;
        const int distance_count = int(bits.take(5)) + 1;
        const int code_length_count = int(bits.take(4)) + 4;
        if (length_count > 286 || distance_count > 30)
            return false;
        std::array<std::uint8_t, 19> code_lengths {};
        for (int i = 0; i < code_length_count; ++i)
            code_lengths[ORDER[std::size_t(i)]] = std::uint8_t(bits.take(3));
        Code code_length_code;
        if (!code_length_code.build(code_lengths.data(), 19))
            return false;
        std::array<std::uint8_t, 286 + 30> all {};
        const int total = length_count + distance_count;
        for (int at = 0; at < total;) {
            const int symbol = code_length_code.decode(bits);
            if (symbol < 0 || bits.overrun())
                return false;
            if (symbol < 16) {
                all[std::size_t(at++)] = std::uint8_t(symbol);
                continue;
            }
            std::uint8_t repeated = 0;
            int times;
            if (symbol == 16) {
                if (at == 0)
                    return false;
                repeated = all[std::size_t(at - 1)];
                times = 3 + int(bits.take(2));
            } else if (symbol == 17) {
                times = 3 + int(bits.take(3));
            } else {
                times = 11 + int(bits.take(7));
            }
            if (at + times > total)
                return false;
            while (times-- > 0)
                all[std::size_t(at++)] = repeated;
        }
        if (all[256] == 0)
            return false; // a block must be able to end
        return lengths.build(all.data(), length_count) && distances.build(all.data() + length_count, distance_count);
    }

} // namespace

std::optional<LastBlock> find_last_block(std::span<const std::uint8_t> stream)
{
    BitReader bits(stream);
    Code lengths, distances;
    for (;;) {
        const std::uint64_t header = bits.position();
        const bool last = bits.take(1) != 0;
        const std::uint32_t type = bits.take(2);
        if (type == 0) {
            bits.to_byte();
            const std::uint32_t length = bits.take(16);
            const std::uint32_t complement = bits.take(16);
            if ((length ^ 0xffffu) != complement)
                return std::nullopt;
            bits.skip_bytes(length);
        } else if (type == 1 || type == 2) {
            const bool built = type == 1 ? fixed_codes(lengths, distances) : dynamic_codes(bits, lengths, distances);
            if (!built || !skip_codes(bits, lengths, distances))
                return std::nullopt;
        } else {
            return std::nullopt;
        }
        if (bits.overrun())
            return std::nullopt;
        if (last)
            return LastBlock { header, bits.position() };
    }
}

void append_continued(std::string& out, std::span<const std::uint8_t> stream, const LastBlock& last)
{
    // The stream up to the end of its last block, followed by the three header bits of a stored block that is not
    // the last (all zero) and zero bits up to the byte boundary.
    const std::uint64_t bits = last.end_bit + 3;
    const std::size_t kept = std::size_t((last.end_bit + 7) / 8);
    const std::size_t start = out.size();
    out.append(reinterpret_cast<const char*>(stream.data()), kept);
    out.resize(start + std::size_t((bits + 7) / 8), '\0');
    const unsigned tail = unsigned(last.end_bit % 8);
    if (tail != 0)
        out[start + kept - 1] = char(std::uint8_t(out[start + kept - 1]) & ((1u << tail) - 1));
    const std::uint64_t header = last.header_bit;
    out[start + std::size_t(header / 8)]
        = char(std::uint8_t(out[start + std::size_t(header / 8)]) & ~(1u << (header % 8)));
    out.append("\x00\x00\xff\xff", 4); // an empty stored block: length 0 and its complement
}

namespace {

    // Bits written lowest first, as deflate packs them.
    class BitWriter {
    public:
        explicit BitWriter(std::string& out)
            : m_out(out)
        {
        }

        // The lowest `count` bits of `value` (at most 32).
        void put(std::uint32_t value, int count)
        {
            m_bits |= std::uint64_t(value & ((std::uint64_t(1) << count) - 1)) << m_count;
            m_count += count;
            while (m_count >= 8) {
                m_out += char(std::uint8_t(m_bits));
                m_bits >>= 8;
                m_count -= 8;
            }
        }

        // Zero bits up to the next byte boundary.
        void to_byte()
        {
            if (m_count > 0)
                put(0, 8 - m_count);
        }

    private:
        std::string& m_out;
        std::uint64_t m_bits = 0;
        int m_count = 0;
    };

    // The canonical codes of a set of code lengths, bit-reversed so that they are written lowest bit first.
    template <std::size_t N> std::array<std::uint16_t, N> canonical_codes(const std::array<std::uint8_t, N>& lengths)
    {
        std::array<int, MAX_CODE_BITS + 2> count {};
        for (std::uint8_t length : lengths)
            ++count[length];
        count[0] = 0;
        std::array<int, MAX_CODE_BITS + 2> next {};
        for (int bits = 1, code = 0; bits <= MAX_CODE_BITS; ++bits) {
            code = (code + count[bits - 1]) << 1;
            next[bits] = code;
        }
        std::array<std::uint16_t, N> codes {};
        for (std::size_t symbol = 0; symbol < N; ++symbol) {
            const int length = lengths[symbol];
            if (length == 0)
                continue;
            const unsigned code = unsigned(next[length]++);
            unsigned reversed = 0;
            for (int bit = 0; bit < length; ++bit)
                reversed |= ((code >> bit) & 1u) << (length - 1 - bit);
            codes[symbol] = std::uint16_t(reversed);
        }
        return codes;
    }

    constexpr std::size_t LITERAL_CODES = 286; // literals, end of block, lengths 257 to 285
    constexpr std::uint32_t END_OF_BLOCK = 256;
    constexpr std::uint32_t LONGEST_MATCH = 258; // length code 285, no extra bits

    // The length code of a match of 3 to 257 bytes, its extra bits and their value.
    struct LengthCode {
        std::uint32_t symbol;
        int extra_bits;
        std::uint32_t extra;
    };
    LengthCode length_code(std::uint32_t length)
    {
        static constexpr std::uint16_t BASE[] = { 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51,
            59, 67, 83, 99, 115, 131, 163, 195, 227 };
        static constexpr std::uint8_t EXTRA[]
            = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5 };
        std::uint32_t i = 27;
        while (BASE[i] > length)
            --i;
        return { 257 + i, EXTRA[i], length - BASE[i] };
    }

} // namespace

void append_repeated_rows(std::string& out, std::size_t row_bytes, std::size_t rows, LastBlockOfStream last)
{
    // A row is written as: the literal 2, the literal 0, then the rest of its zeros as matches one byte back, 258
    // bytes at a time and one shorter match (or one or two literal zeros) for what is left.
    const std::size_t rest = row_bytes - 2;
    const std::size_t full_matches = rest / LONGEST_MATCH;
    const std::uint32_t left = std::uint32_t(rest % LONGEST_MATCH);
    const bool short_match = left >= 3;
    const LengthCode tail = short_match ? length_code(left) : LengthCode { 0, 0, 0 };

    // Complete codes (a reader may refuse any other): the longest match 1 bit, the filter byte 2 bits, the zero
    // 3 bits, the end of block and the shorter match 4 bits (the end 3 bits when there is no shorter match).
    std::array<std::uint8_t, LITERAL_CODES> literal_lengths {};
    literal_lengths[285] = 1;
    literal_lengths[2] = 2;
    literal_lengths[0] = 3;
    literal_lengths[END_OF_BLOCK] = short_match ? 4 : 3;
    if (short_match)
        literal_lengths[tail.symbol] = 4;
    const auto literal = canonical_codes(literal_lengths);

    BitWriter bits(out);
    bits.put(last == LastBlockOfStream::Yes ? 1 : 0, 1);
    bits.put(2, 2); // Huffman codes of its own
    bits.put(LITERAL_CODES - 257, 5);
    bits.put(0, 5); // one distance code: one byte back, with a 1-bit code
    // The code-length code: eight lengths, each with a 3-bit code, given in the order deflate sends them.
    static constexpr std::uint8_t ORDER[] = { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15 };
    std::array<std::uint8_t, 19> length_lengths {};
    for (int symbol : { 0, 1, 2, 3, 4, 16, 17, 18 })
        length_lengths[std::size_t(symbol)] = 3;
    const auto length_codes = canonical_codes(length_lengths);
    bits.put(18 - 4, 4); // up to the length of 1, the 18th in that order
    for (std::size_t i = 0; i < 18; ++i)
        bits.put(length_lengths[ORDER[i]], 3);
    auto put_length = [&](std::uint32_t symbol) { bits.put(length_codes[symbol], 3); };
    for (std::size_t symbol = 0; symbol < LITERAL_CODES;) {
        std::size_t zeros = 0;
        while (symbol + zeros < LITERAL_CODES && literal_lengths[symbol + zeros] == 0)
            ++zeros;
        if (zeros == 0) {
            put_length(literal_lengths[symbol++]);
            continue;
        }
        symbol += zeros;
        while (zeros >= 11) {
            const std::size_t run = std::min<std::size_t>(zeros, 138);
            put_length(18);
            bits.put(std::uint32_t(run - 11), 7);
            zeros -= run;
        }
        if (zeros >= 3) {
            put_length(17);
            bits.put(std::uint32_t(zeros - 3), 3);
            zeros = 0;
        }
        for (; zeros > 0; --zeros)
            put_length(0);
    }
    put_length(1); // the one distance code

    auto put_symbol = [&](std::uint32_t symbol) { bits.put(literal[symbol], literal_lengths[symbol]); };
    for (std::size_t row = 0; row < rows; ++row) {
        put_symbol(2);
        put_symbol(0);
        for (std::size_t i = 0; i < full_matches; ++i) {
            // The longest match, then the distance code (its only code is the single bit 0).
            put_symbol(285);
            bits.put(0, 1);
        }
        if (short_match) {
            put_symbol(tail.symbol);
            bits.put(tail.extra, tail.extra_bits);
            bits.put(0, 1);
        } else {
            for (std::uint32_t i = 0; i < left; ++i)
                put_symbol(0);
        }
    }
    put_symbol(END_OF_BLOCK);
    if (last == LastBlockOfStream::No)
        bits.put(0, 3); // a stored block, not the last
    bits.to_byte();
    if (last == LastBlockOfStream::No)
        out.append("\x00\x00\xff\xff", 4);
}

} // namespace folio::pictures
