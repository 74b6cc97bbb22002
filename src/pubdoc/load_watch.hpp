#pragma once

#include "core/cancel_token.hpp"

#include <cstdint>
#include <functional>

namespace folio::pubdoc {

// How far a load has come. Pages are known once the parser has run; pictures are counted as the walk meets them,
// so `pictures_met` grows with the walk and is not a total.
struct LoadProgress {
    std::uint64_t pages_walked = 0;
    std::uint64_t pages_found = 0;
    std::uint64_t pictures_converted = 0;
    std::uint64_t pictures_met = 0;

    friend bool operator==(const LoadProgress&, const LoadProgress&) = default;
};

// Receives the progress of a load on the loading thread, after each finished page and each converted picture.
// It must return quickly (send a message, store a number) and must not throw.
using LoadProgressSink = std::function<void(const LoadProgress&)>;

// What a load in progress reports and whether it has been asked to stop. The walker polls it between events and
// before each picture; a picture already converting is not interrupted.
class LoadWatch {
public:
    LoadWatch(CancelToken stop, LoadProgressSink sink)
        : m_stop(std::move(stop))
        , m_sink(std::move(sink))
    {
    }

    bool stop_requested() const { return m_stop.cancelled(); }

    void pages_found(std::uint64_t count)
    {
        m_progress.pages_found = count;
        report();
    }
    void page_walked()
    {
        ++m_progress.pages_walked;
        report();
    }
    void picture_met() { ++m_progress.pictures_met; }
    void picture_converted()
    {
        ++m_progress.pictures_converted;
        report();
    }

    const LoadProgress& progress() const { return m_progress; }

private:
    void report()
    {
        if (m_sink)
            m_sink(m_progress);
    }

    CancelToken m_stop;
    LoadProgressSink m_sink;
    LoadProgress m_progress;
};

} // namespace folio::pubdoc
