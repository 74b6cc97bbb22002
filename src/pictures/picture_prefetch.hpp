#pragma once

#include "core/worker_budget.hpp"
#include "pictures/picture_convert.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace folio::pictures {

// A picture a load is going to convert: what it will ask convert_picture for.
struct PictureRequest {
    std::string mime_type;
    PictureBytes bytes;
    PixelSize target;
};

// The pictures a load is going to draw, each once, in the order they are first met. Only pictures that conversion
// draws (metafiles, bitmaps other than PNG and JPEG, told by their first bytes) are listed, since the others cost
// little where they are met, and no metafile drawn at LARGE_DRAWING_BYTES or more: those take turns with other
// threads where they are met, so that they are not held at once. A picture is known by its bytes object, as the
// cache knows it (PictureStore gives one per picture).
class PictureRequests {
public:
    void add(std::string_view mime_type, const PictureBytes& bytes, PixelSize target);
    std::vector<PictureRequest> take() { return std::move(m_requests); }

private:
    std::vector<PictureRequest> m_requests;
    std::unordered_multimap<const void*, std::size_t> m_by_bytes;
};

// Prepares a load's pictures on a helper thread while the load walks its pages, in the order the walk meets them,
// and hands each over when the walk asks for it (set it as the walk's PictureCache::set_prepared). The helper holds
// a place of the worker budget for as long as it runs; with none free there is no helper, nothing is handed over,
// and the walk converts every picture itself as it would without this. A walk that asks for a picture the helper
// is still drawing prepares a later one meanwhile, so that both threads draw.
//
// Pictures prepared and not yet taken hold at most AHEAD_BYTES (or one picture, whatever its size): a helper that
// runs that far ahead waits for the walk.
class PicturePrefetch final : public PreparedPictures {
public:
    static constexpr std::size_t AHEAD_BYTES = std::size_t(32) << 20;

    explicit PicturePrefetch(std::vector<PictureRequest> requests, WorkerBudget& budget = WorkerBudget::process());
    // Lets the helper finish the picture it is drawing, then joins it.
    ~PicturePrefetch() override;
    PicturePrefetch(const PicturePrefetch&) = delete;
    PicturePrefetch& operator=(const PicturePrefetch&) = delete;

    // Whether a helper was started.
    bool has_helper() const { return m_helper.joinable(); }

    // The prepared picture of a request: drawn by the helper (waited for while it draws, drawing later ones
    // meanwhile), or here when nobody had started it. Nothing when it was not requested, was taken already or could
    // not be prepared (out of memory): the caller then converts it itself.
    std::optional<PreparedPicture> take(
        std::string_view mime_type, const PictureBytes& bytes, PixelSize target) override;

private:
    // Left: handed over, or left to the walk to convert itself.
    enum class State { Waiting, Drawing, Done, Left };
    struct Job {
        PictureRequest request;
        State state = State::Waiting;
        PreparedPicture result;
    };

    std::optional<std::size_t> find(std::string_view mime_type, const PictureBytes& bytes, PixelSize target) const;
    // The first waiting job, when the bytes held ahead leave room for it; `any_waiting` tells whether one waits.
    std::optional<std::size_t> next_job(bool& any_waiting);
    // Prepares job `index` (already marked Drawing) with the lock released, and stores it.
    void prepare(std::unique_lock<std::mutex>& lock, std::size_t index);
    void run();

    std::vector<Job> m_jobs;
    std::unordered_multimap<const void*, std::size_t> m_by_bytes;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_first_waiting = 0;
    std::size_t m_bytes_ahead = 0;
    bool m_stopping = false;
    WorkerBudget& m_budget;
    std::thread m_helper;
};

} // namespace folio::pictures
