#include "pictures/picture_prefetch.hpp"

#include <functional>
#include <system_error>

namespace folio::pictures {

namespace {

    // What a picture will hold once drawn, guessed before it is decoded: its pixels at the size it is drawn at.
    std::size_t expected_bytes(const PictureRequest& request)
    {
        return std::size_t(request.target.width) * request.target.height * 4;
    }

    // Whether converting the picture draws it, and not as a large drawing: those take turns where they are met.
    bool drawn_ahead(std::string_view mime_type, const PictureBytes& bytes, PixelSize target)
    {
        if (!bytes || bytes->empty())
            return false;
        switch (choose_action(declared_kind(mime_type), *bytes)) {
        case PictureAction::DrawWmf:
        case PictureAction::DrawEmf:
            return std::uint64_t(target.width) * target.height * 4 < LARGE_DRAWING_BYTES;
        case PictureAction::DrawBitmap:
            return true;
        default:
            return false;
        }
    }

} // namespace

void PictureRequests::add(std::string_view mime_type, const PictureBytes& bytes, PixelSize target)
{
    if (!drawn_ahead(mime_type, bytes, target))
        return;
    const auto [first, end] = m_by_bytes.equal_range(bytes.get());
    for (auto at = first; at != end; ++at) {
        const PictureRequest& request = m_requests[at->second];
        if (request.target == target && request.mime_type == mime_type)
            return;
    }
    m_by_bytes.emplace(bytes.get(), m_requests.size());
    m_requests.push_back({ std::string(mime_type), bytes, target });
}

PicturePrefetch::PicturePrefetch(std::vector<PictureRequest> requests, WorkerBudget& budget)
    : m_budget(budget)
{
    m_jobs.reserve(requests.size());
    for (PictureRequest& request : requests) {
        if (find(request.mime_type, request.bytes, request.target))
            continue; // the walk converts a picture once per size
        m_by_bytes.emplace(request.bytes.get(), m_jobs.size());
        m_jobs.push_back({ std::move(request), State::Waiting, {} });
    }
    if (m_jobs.empty() || !m_budget.try_take())
        return;
    try {
        // The helper works for the load's file: large memory it would hold is that file's.
        m_helper = std::thread([this] {
            run();
            m_budget.give_back();
        });
    } catch (const std::system_error&) {
        m_budget.give_back(); // no thread to be had: the walk prepares every picture itself
    }
}

PicturePrefetch::~PicturePrefetch()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_helper.joinable())
        m_helper.join();
}

std::optional<std::size_t> PicturePrefetch::find(
    std::string_view mime_type, const PictureBytes& bytes, PixelSize target) const
{
    const auto [first, end] = m_by_bytes.equal_range(bytes.get());
    for (auto at = first; at != end; ++at) {
        const PictureRequest& request = m_jobs[at->second].request;
        if (request.target == target && request.mime_type == mime_type)
            return at->second;
    }
    return std::nullopt;
}

std::optional<std::size_t> PicturePrefetch::next_job(bool& any_waiting)
{
    while (m_first_waiting < m_jobs.size() && m_jobs[m_first_waiting].state != State::Waiting)
        ++m_first_waiting;
    any_waiting = m_first_waiting < m_jobs.size();
    if (!any_waiting)
        return std::nullopt;
    if (m_bytes_ahead > 0 && m_bytes_ahead + expected_bytes(m_jobs[m_first_waiting].request) > AHEAD_BYTES)
        return std::nullopt;
    m_jobs[m_first_waiting].state = State::Drawing;
    return m_first_waiting;
}

void PicturePrefetch::prepare(std::unique_lock<std::mutex>& lock, std::size_t index)
{
    // The request is not changed while the job is drawn, so it is read without the lock.
    const PictureRequest& request = m_jobs[index].request;
    lock.unlock();
    PreparedPicture prepared;
    bool made = false;
    try {
        prepared = prepare_picture(request.mime_type, request.bytes, request.target);
        made = true;
    } catch (...) {
        // Out of memory, say: the walk converts this picture itself when it comes to it, and fails there if it must.
    }
    lock.lock();
    Job& job = m_jobs[index];
    if (made) {
        job.result = std::move(prepared);
        job.state = State::Done;
        m_bytes_ahead += job.result.bytes();
    } else {
        job.state = State::Left;
    }
    m_changed.notify_all();
}

void PicturePrefetch::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        bool any_waiting = false;
        if (auto index = next_job(any_waiting)) {
            prepare(lock, *index);
        } else if (!any_waiting) {
            break;
        } else {
            m_changed.wait(lock);
        }
    }
}

std::optional<PreparedPicture> PicturePrefetch::take(
    std::string_view mime_type, const PictureBytes& bytes, PixelSize target)
{
    if (!m_helper.joinable())
        return std::nullopt;
    const auto index = find(mime_type, bytes, target);
    if (!index)
        return std::nullopt;
    std::unique_lock lock(m_mutex);
    while (true) {
        Job& job = m_jobs[*index];
        switch (job.state) {
        case State::Waiting: // nobody started it: prepared here
            job.state = State::Drawing;
            prepare(lock, *index);
            break;
        case State::Left:
            return std::nullopt;
        case State::Done: {
            job.state = State::Left;
            m_bytes_ahead -= job.result.bytes();
            std::optional<PreparedPicture> prepared(std::move(job.result));
            job.result = {};
            m_changed.notify_all();
            return prepared;
        }
        case State::Drawing: {
            // Another thread is drawing it: draw a later one meanwhile rather than wait idle.
            bool any_waiting = false;
            if (auto other = next_job(any_waiting))
                prepare(lock, *other);
            else
                m_changed.wait(lock, [&] { return m_jobs[*index].state != State::Drawing; });
            break;
        }
        }
    }
}

} // namespace folio::pictures
