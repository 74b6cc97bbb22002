#pragma once

#include <condition_variable>
#include <mutex>

namespace folio {

// Large working memory (a metafile drawn at 300 dpi, tens of megabytes) is used in turns: one holder at a time, so
// that two large drawings of a process never overlap. Folder runs keep large files apart before they start (see
// run_batch); the turn keeps apart what they cannot foresee. A holder never waits for anything while it holds the
// turn, so holds cannot wait for each other.
class LargeMemoryTurn {
public:
    static LargeMemoryTurn& process()
    {
        static LargeMemoryTurn turn;
        return turn;
    }

    // Held while large memory is in use: takes the turn, waiting while another holds it, and gives it back when
    // destroyed.
    class Hold {
    public:
        explicit Hold(LargeMemoryTurn& turn)
            : m_turn(turn)
        {
            std::unique_lock lock(m_turn.m_mutex);
            m_turn.m_changed.wait(lock, [&] { return !m_turn.m_taken; });
            m_turn.m_taken = true;
        }
        ~Hold()
        {
            {
                std::lock_guard lock(m_turn.m_mutex);
                m_turn.m_taken = false;
            }
            m_turn.m_changed.notify_all();
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        LargeMemoryTurn& m_turn;
    };

    // Whether anyone holds the turn now.
    bool taken() const
    {
        std::lock_guard lock(m_mutex);
        return m_taken;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_taken = false;
};

} // namespace folio
