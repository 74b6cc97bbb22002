#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace folio {

// Large working memory (a metafile drawn at 300 dpi, tens of megabytes) is used in turns: one holder at a time.
//
// Outside a file scope a hold lasts as long as it lives. Inside one (the work of one file), the turn taken by the
// file's first hold is kept until the scope ends, so that the file's later large steps (the same picture split for
// the PDF) never overlap another file's, and two large files are never converted at once. A scope's thread that has
// to wait for the turn first does the other work its scope offers, so that the core is not left idle. Folder runs
// keep large files apart before they start instead (see run_batch), so there a hold lasts one large drawing.
//
// Holders never wait: a scope that holds the turn takes it again at once, and a thread only waits while neither it
// nor its scope holds it, so two files cannot wait for each other.
class LargeMemoryTurn {
public:
    // Runs one piece of other work while the turn is taken; false when there is none left.
    using Meanwhile = std::function<bool()>;
    // Called once a scope has taken the turn, before its large memory is used (to give back what others left free).
    using Taken = std::function<void()>;

    LargeMemoryTurn() = default;
    LargeMemoryTurn(const LargeMemoryTurn&) = delete;
    LargeMemoryTurn& operator=(const LargeMemoryTurn&) = delete;

    static LargeMemoryTurn& process()
    {
        static LargeMemoryTurn turn;
        return turn;
    }

    // The work of one file on this thread, until destroyed (scopes nest: work done meanwhile has its own).
    class Scope {
    public:
        explicit Scope(LargeMemoryTurn& turn, Meanwhile meanwhile = {}, Taken taken = {})
            : m_turn(turn)
            , m_meanwhile(std::move(meanwhile))
            , m_on_taken(std::move(taken))
            , m_outer(current())
        {
            current() = this;
        }
        ~Scope()
        {
            current() = m_outer;
            m_turn.end_scope(*this);
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        // Whether this scope has taken the turn (it keeps it until it ends).
        bool holds() const
        {
            std::lock_guard lock(m_turn.m_mutex);
            return m_holds;
        }

        // The scope whose work this thread is doing, if any; for helper threads that share that work.
        static Scope*& current()
        {
            thread_local Scope* scope = nullptr;
            return scope;
        }

    private:
        friend class LargeMemoryTurn;
        LargeMemoryTurn& m_turn;
        Meanwhile m_meanwhile;
        Taken m_on_taken;
        Scope* m_outer;
        std::thread::id m_thread = std::this_thread::get_id();
        bool m_holds = false; // guarded by the turn's mutex
        bool m_in_meanwhile = false; // only touched on the scope's own thread
    };

    // Makes the calling thread's scope of `from` the current scope of this thread while it lives, so that a helper
    // thread's holds count as that file's.
    class Borrow {
    public:
        explicit Borrow(Scope* from)
            : m_previous(Scope::current())
        {
            Scope::current() = from;
        }
        ~Borrow() { Scope::current() = m_previous; }
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;

    private:
        Scope* m_previous;
    };

    // Held while large memory is in use: takes the turn, waiting while another holds it, unless this thread's scope
    // holds it already. Without a scope, gives it back when destroyed.
    class Hold {
    public:
        explicit Hold(LargeMemoryTurn& turn)
            : m_turn(turn)
            , m_scope(Scope::current() && &Scope::current()->m_turn == &turn ? Scope::current() : nullptr)
        {
            m_turn.take(m_scope);
        }
        ~Hold()
        {
            if (!m_scope)
                m_turn.give_back();
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        LargeMemoryTurn& m_turn;
        Scope* m_scope;
    };

    // Whether anyone holds the turn now.
    bool taken() const
    {
        std::lock_guard lock(m_mutex);
        return m_taken;
    }

private:
    void take(Scope* scope)
    {
        std::unique_lock lock(m_mutex);
        // Only the scope's own thread does its other work, and never from inside that work.
        bool meanwhile
            = scope && scope->m_meanwhile && !scope->m_in_meanwhile && scope->m_thread == std::this_thread::get_id();
        for (;;) {
            if (scope && scope->m_holds)
                return; // the file holds it already, maybe through a helper of its own
            if (!m_taken)
                break;
            if (meanwhile) {
                lock.unlock();
                scope->m_in_meanwhile = true;
                bool ran = false;
                try {
                    ran = scope->m_meanwhile();
                } catch (...) {
                    scope->m_in_meanwhile = false;
                    throw;
                }
                scope->m_in_meanwhile = false;
                lock.lock();
                meanwhile = ran; // once nothing else is left, wait like any other thread
                continue;
            }
            m_changed.wait(lock);
        }
        m_taken = true;
        if (!scope)
            return;
        scope->m_holds = true;
        lock.unlock();
        if (scope->m_on_taken)
            scope->m_on_taken();
    }

    void give_back()
    {
        {
            std::lock_guard lock(m_mutex);
            m_taken = false;
        }
        m_changed.notify_all();
    }

    void end_scope(Scope& scope)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!scope.m_holds)
                return;
            scope.m_holds = false;
            m_taken = false;
        }
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_taken = false;
};

} // namespace folio
