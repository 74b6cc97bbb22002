// Prints the cost a folder run guesses for each Publisher file given, its memory and work in KiB, and the time the
// guess took, one line a file: "<memory KiB> <work KiB> <microseconds> <path>". bench/export/cost_guesses.sh sets these
// beside each file's measured peak.
#include "export/batch_cost.hpp"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_batch_cost FILE...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto cost = folio::output::guess_file_cost(argv[i]);
        const auto took
            = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        std::printf("%llu %llu %lld %s\n", static_cast<unsigned long long>(cost.memory >> 10),
            static_cast<unsigned long long>(cost.work >> 10), static_cast<long long>(took.count()), argv[i]);
    }
    return 0;
}
