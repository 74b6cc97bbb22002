#pragma once

#include "export/batch_cost.hpp"

#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

// Which file of a folder run a free worker takes next. Pure bookkeeping: no threads, no clock and no file read here;
// the batch runner asks under its own lock, does the step outside it and reports back.
namespace folio::output {

class BatchSchedule {
public:
    // The memory files running at once may be guessed to need together (see guess_cost): a poster and a few medium
    // files, but not two posters, nor two files of large drawings.
    static constexpr std::uint64_t RUN_BUDGET = std::uint64_t(68) << 20;
    // Files guessed below this start whatever runs beside them: their memory is small, and a core is not left idle
    // while the large files wait for each other.
    static constexpr std::uint64_t SMALL_COST = std::uint64_t(4) << 20;
    // Files weighed and not started yet that are kept ahead of the workers: enough to start the longest of the
    // files near each other first, without reading a whole large folder before the first file starts.
    static constexpr std::size_t WEIGH_AHEAD = 16;
    // How far ahead files are weighed when none of those weighed fits beside the files running: a little further, to
    // find the other worker a smaller file, but never the whole of a large folder.
    static constexpr std::size_t WEIGH_AHEAD_MOST = 64;

    enum class Weighing {
        No, // files start in list order and are never weighed (one file at a time)
        Ahead, // files are weighed in list order, a window ahead, and the longest weighed one that fits starts
    };

    struct Step {
        enum class Kind {
            Weigh, // weigh the file at `position` and report it with weighed()
            Start, // convert the file at `position` and report its end with finished()
            Wait, // nothing to do until a file is weighed or ends
            End, // every file has started
        };
        Kind kind = Kind::End;
        std::size_t position = 0;

        friend bool operator==(const Step&, const Step&) = default;
    };

    BatchSchedule(std::size_t count, Weighing weighing);

    // The next step of a free worker. Files are weighed in list order while fewer than WEIGH_AHEAD weighed files
    // wait (up to WEIGH_AHEAD_MOST while none of them fits), and none starts while one is being weighed, so that the
    // longest of the window is known: the one of most guessed work starts first, so that no long file is left for
    // the end. A file starts only while the guessed memory of the files running and its own stay within RUN_BUDGET;
    // a file guessed above the budget on its own starts once no counted file runs, beside small ones.
    Step next();
    void weighed(std::size_t position, FileCost cost);
    void finished(std::size_t position);

private:
    static std::uint64_t counted(std::uint64_t memory) { return memory < SMALL_COST ? 0 : memory; }
    bool fits(std::uint64_t memory) const;
    Step weigh_next();

    const std::size_t m_count;
    std::vector<std::uint64_t> m_memory; // guessed, by position
    // Weighed files not started, as (work, position): longest first, then in list order.
    struct LongestFirst {
        bool operator()(
            const std::pair<std::uint64_t, std::size_t>& a, const std::pair<std::uint64_t, std::size_t>& b) const
        {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        }
    };
    std::set<std::pair<std::uint64_t, std::size_t>, LongestFirst> m_waiting;
    std::size_t m_next_weigh = 0; // every file before it is being weighed or has been
    std::size_t m_weighing = 0;
    std::size_t m_started = 0;
    std::size_t m_running = 0;
    std::uint64_t m_in_use = 0; // the counted memory of the files running
};

} // namespace folio::output
