// folioscope-events FILE: writes the event stream the bridge records for a Publisher file to standard output and
// exits with the bridge's result code (0 recorded, 1 not a supported file, 2 failure), with one line on standard
// error that says why.
#include "bridge/bridge.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: folioscope-events FILE\n");
        return BRIDGE_FAILED;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "%s: cannot open: %s\n", argv[1], std::strerror(errno));
        return BRIDGE_FAILED;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return BRIDGE_FAILED;
    }

    EventBuffer* events = nullptr;
    const int32_t code = bridge_record_events(bytes.data(), bytes.size(), &events);
    switch (code) {
    case BRIDGE_OK: {
        std::uint64_t length = 0;
        const std::uint8_t* stream = bridge_events_bytes(events, &length);
        const bool written = std::fwrite(stream, 1, length, stdout) == length && std::fflush(stdout) == 0;
        bridge_events_free(events);
        if (!written) {
            std::fprintf(stderr, "%s: cannot write the event stream: %s\n", argv[1], std::strerror(errno));
            return BRIDGE_FAILED;
        }
        std::fprintf(stderr, "%s: recorded %llu bytes of events\n", argv[1], static_cast<unsigned long long>(length));
        return BRIDGE_OK;
    }
    case BRIDGE_UNSUPPORTED:
        std::fprintf(stderr, "%s: not a Publisher file the parser supports\n", argv[1]);
        return code;
    default:
        std::fprintf(stderr, "%s: the parser could not read the file\n", argv[1]);
        return BRIDGE_FAILED;
    }
}
