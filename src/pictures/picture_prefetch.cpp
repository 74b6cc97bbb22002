#include "pictures/picture_prefetch.hpp"

#include "pictures/base64.hpp"

#include <cctype>
#include <functional>
#include <system_error>

namespace folio::pictures {

namespace {

    // A key for a picture's text that reads little of it (the text of a photograph may be megabytes, and every
    // picture the walk meets is looked up): its length, its start and its end. Texts with the same key are compared
    // whole.
    std::uint64_t text_hash(std::string_view text)
    {
        constexpr std::size_t ENDS = 256;
        const std::hash<std::string_view> hash;
        std::uint64_t key = text.size() * 0x9E3779B97F4A7C15ULL;
        key ^= hash(text.substr(0, ENDS)) + 0x7F4A7C15ULL + (key << 6) + (key >> 2);
        if (text.size() > ENDS)
            key ^= hash(text.substr(text.size() - ENDS)) + 0x7F4A7C15ULL + (key << 6) + (key >> 2);
        return key;
    }

    // What a picture will hold once drawn, guessed before it is decoded: its pixels at the size it is drawn at.
    std::size_t expected_bytes(const PictureRequest& request)
    {
        return std::size_t(request.target.width) * request.target.height * 4;
    }

    // Whether converting the picture draws it, judged from the first bytes of its text (a metafile's signature lies
    // within its first 45 bytes), and not as a large drawing: those take turns where they are met.
    bool drawn_ahead(std::string_view mime_type, std::string_view base64_text, PixelSize target)
    {
        std::size_t start = 0;
        while (start < base64_text.size() && std::isspace(static_cast<unsigned char>(base64_text[start])))
            ++start;
        const auto bytes = decode_base64(base64_text.substr(start, 60));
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

void PictureRequests::add(std::string_view mime_type, std::string_view base64_text, PixelSize target)
{
    if (!drawn_ahead(mime_type, base64_text, target))
        return;
    const std::uint64_t hash = text_hash(base64_text);
    const auto [first, end] = m_by_text.equal_range(hash);
    for (auto at = first; at != end; ++at) {
        const PictureRequest& request = m_requests[at->second];
        if (request.target == target && request.mime_type == mime_type && request.base64_text == base64_text)
            return;
    }
    m_by_text.emplace(hash, m_requests.size());
    m_requests.push_back({ std::string(mime_type), std::string(base64_text), target });
}

PicturePrefetch::PicturePrefetch(std::vector<PictureRequest> requests, WorkerBudget& budget)
    : m_budget(budget)
{
    m_jobs.reserve(requests.size());
    for (PictureRequest& request : requests) {
        if (find(request.mime_type, request.base64_text, request.target))
            continue; // the walk converts a picture once per size
        m_by_text.emplace(text_hash(request.base64_text), m_jobs.size());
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
    std::string_view mime_type, std::string_view base64_text, PixelSize target) const
{
    const auto [first, end] = m_by_text.equal_range(text_hash(base64_text));
    for (auto at = first; at != end; ++at) {
        const PictureRequest& request = m_jobs[at->second].request;
        if (request.target == target && request.mime_type == mime_type && request.base64_text == base64_text)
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
        prepared = prepare_picture(request.mime_type, request.base64_text, request.target);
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
    std::string_view mime_type, std::string_view base64_text, PixelSize target)
{
    if (!m_helper.joinable())
        return std::nullopt;
    const auto index = find(mime_type, base64_text, target);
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
