/*
 * Decides a free worker's next step for a folder run: next() hands out weighing of files in list
 * order, queues weighed files longest first, and starts the first one whose counted memory fits.
 * weighed() and finished() report back, adding to the queue or releasing memory.
 */
#include "export/batch_schedule.hpp"

#include <cassert>

namespace folio::output {

BatchSchedule::BatchSchedule(std::size_t count, Weighing weighing)
    : m_count(count)
    , m_memory(count, 0)
{
    // Unweighed, every file waits with work 0, so the order falls to position alone; its memory
    // stays 0, so it always fits.
    if (weighing == Weighing::No) {
        for (std::size_t i = 0; i < count; ++i)
            m_waiting.emplace(0, i);
        m_next_weigh = count;
    }
}

bool BatchSchedule::fits(std::uint64_t memory) const
{
    const std::uint64_t own = counted(memory);
    // With 40 MiB counted running, a 30 MiB file (70 > 68 MiB) waits, while a 3 MiB file counts as
    // 0 and starts.
    return own == 0 || m_in_use == 0 || m_in_use + own <= RUN_BUDGET;
}

BatchSchedule::Step BatchSchedule::next()
{
    if (m_started == m_count)
        return { Step::Kind::End, 0 };
    const bool more_to_weigh = m_next_weigh < m_count;
    if (more_to_weigh && m_waiting.size() < WEIGH_AHEAD)
        return weigh_next();
    // The longest file may be among those being weighed: they are read soon.
    if (m_weighing > 0)
        return { Step::Kind::Wait, 0 };
    // The set runs longest first, so the first file that fits is the longest that fits.
    for (auto file = m_waiting.begin(); file != m_waiting.end(); ++file) {
        const std::size_t position = file->second;
        if (!fits(m_memory[position]))
            continue;
        m_in_use += counted(m_memory[position]);
        m_waiting.erase(file);
        ++m_started;
        ++m_running;
        return { Step::Kind::Start, position };
    }
    if (more_to_weigh && m_waiting.size() < WEIGH_AHEAD_MOST)
        return weigh_next();
    // Nothing fits beside the counted files running (when none runs, every file fits): one of them has to end.
    return { Step::Kind::Wait, 0 };
}

BatchSchedule::Step BatchSchedule::weigh_next()
{
    ++m_weighing;
    return { Step::Kind::Weigh, m_next_weigh++ };
}

void BatchSchedule::weighed(std::size_t position, FileCost cost)
{
    assert(position < m_count && m_weighing > 0);
    --m_weighing;
    m_memory[position] = cost.memory;
    m_waiting.emplace(cost.work, position);
}

void BatchSchedule::finished(std::size_t position)
{
    assert(position < m_count && m_running > 0);
    --m_running;
    // Releases what next() reserved: m_memory[position] is unchanged since then.
    m_in_use -= counted(m_memory[position]);
}

} // namespace folio::output
