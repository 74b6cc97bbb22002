#pragma once

#include "support/run_command.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace folio::test {

// The key pairs made for this build by minisign (tests/update/CMakeLists.txt): the trusted one and another.
inline std::filesystem::path key_folder()
{
    return FOLIO_TEST_KEY_DIR;
}

inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// minisign's signature file of `bytes` made with the secret key `name` ("trusted" or "other"); `legacy` makes the
// older form that signs the bytes themselves instead of their hash.
inline std::string minisign(const std::string& bytes, const std::string& name, bool legacy = false)
{
    auto folder = std::filesystem::temp_directory_path() / ("folio-sign-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "file", std::ios::binary) << bytes;
    auto [output, status] = run_command("minisign -S -q " + std::string(legacy ? "-l " : "") + "-s '"
        + (key_folder() / (name + ".key")).string() + "' -m '" + (folder / "file").string() + "' -x '"
        + (folder / "file.minisig").string() + "' -t 'folioscope test'");
    std::string signature = status == 0 ? read_file(folder / "file.minisig") : "minisign failed: " + output;
    std::filesystem::remove_all(folder);
    return signature;
}

} // namespace folio::test
