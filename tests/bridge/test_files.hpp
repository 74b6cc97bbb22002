/*
 * Small helpers shared by bridge tests: reading a whole file into bytes, shortening a corpus path
 * for messages, and counting the events of one name.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace folio::bridge::test {

inline std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    // Binary mode with istreambuf_iterator keeps every byte. If the file cannot be opened, the
    // range is empty.
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

// The path below the corpus folder, for messages.
inline std::string corpus_name(const std::filesystem::path& path)
{
    // For example "corpus/apache+poi/x.pub" gives "apache+poi/x.pub".
    return path.parent_path().filename().string() + "/" + path.filename().string();
}

inline std::size_t count_events(const std::vector<std::string>& names, const std::string& name)
{
    std::size_t n = 0;
    for (const auto& each : names)
        n += each == name;
    return n;
}

} // namespace folio::bridge::test
