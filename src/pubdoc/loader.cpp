#include "pubdoc/loader.hpp"

#include "core/worker_budget.hpp"
#include "pubdoc/event_stream.hpp"
#include "pubdoc/page_walker.hpp"

#include <algorithm>
#include <bridge/bridge.h>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <variant>

namespace folio::pubdoc {

namespace {

    std::string system_message(int error)
    {
        return std::error_code(error, std::generic_category()).message();
    }

    // The parser takes at most this many bytes; a larger file cannot be a publication it reads.
    constexpr std::uint64_t MAX_FILE_BYTES = 2147483647;

    struct TooLarge { };

    // The whole file, or the system's description of why it could not be read, or TooLarge for a file the
    // parser would refuse anyway (read no further than that, so that a device without end cannot exhaust memory).
    Result<std::vector<std::uint8_t>, std::variant<std::string, TooLarge>> read_file(const std::filesystem::path& path)
    {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return fail(system_message(errno));
        std::vector<std::uint8_t> bytes;
        struct stat info { };
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            if (static_cast<std::uint64_t>(info.st_size) > MAX_FILE_BYTES) {
                ::close(fd);
                return fail(TooLarge {});
            }
            bytes.reserve(static_cast<std::size_t>(info.st_size));
        }
        std::uint8_t chunk[1 << 16];
        while (true) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                int error = errno;
                ::close(fd);
                return fail(system_message(error));
            }
            if (n == 0)
                break;
            bytes.insert(bytes.end(), chunk, chunk + n);
            if (bytes.size() > MAX_FILE_BYTES) {
                ::close(fd);
                return fail(TooLarge {});
            }
        }
        ::close(fd);
        return bytes;
    }

    struct EventBufferDeleter {
        void operator()(EventBuffer* buffer) const { bridge_events_free(buffer); }
    };

    LoadResult document_of(std::vector<Page> pages)
    {
        if (pages.empty())
            return fail(LoadError::no_pages());
        auto document = std::make_shared<Document>();
        document->pages = std::move(pages);
        return std::shared_ptr<const Document>(std::move(document));
    }

} // namespace

std::string LoadError::message() const
{
    switch (kind) {
    case Kind::Unreadable:
        return "The file could not be read: " + description;
    case Kind::NotPublisher:
        return "This is not a Publisher file, or it is from a version this app cannot read.";
    case Kind::Damaged:
        return "This Publisher file could not be read. It may be damaged.";
    case Kind::NoPages:
        return "This Publisher file has no pages.";
    case Kind::Stopped:
        return "Loading was stopped.";
    }
    return {};
}

std::vector<Page> walk_events(const std::vector<Event>& events, fonts::FontContext& fonts, LoadWatch* watch,
    PictureKeeping keeping, std::shared_ptr<pictures::PictureStore> store, pictures::RunPictures* run)
{
    auto stopped = [watch] { return watch && watch->stop_requested(); };
    if (!store)
        store = std::make_shared<pictures::PictureStore>();
    StoryCounts counts;
    std::vector<pictures::PictureRequest> requests;
    {
        PageWalker scan(fonts, ScanOnly::Yes);
        scan.picture_state().store = store;
        // Pictures are listed to be drawn ahead only when a place is free for a helper now: a folder run whose
        // workers hold every place copies nothing for a helper it will not get.
        scan.picture_state().list_requests = WorkerPlace(WorkerBudget::process()).held();
        for (const Event& event : events) {
            if (stopped())
                return {};
            scan.feed(event);
        }
        scan.finish_page();
        counts = scan.take_story_counts();
        requests = scan.picture_state().requests.take();
    }
    PageWalker walker(fonts, ScanOnly::No);
    walker.picture_state().store = std::move(store);
    walker.set_story_counts(std::move(counts));
    walker.set_watch(watch);
    if (keeping == PictureKeeping::Pixels) {
        walker.picture_state().cache = pictures::PictureCache(KEPT_PICTURE_PIXELS, pictures::LargePictures::Samples);
        walker.picture_state().cache.set_run(run);
    }
    // Pictures are drawn on a spare place of the worker budget while the walk lays out the pages; the walk keeps
    // them in its own order, so the pages are the same whoever drew them.
    pictures::PicturePrefetch prefetch(std::move(requests));
    if (prefetch.has_helper())
        walker.picture_state().cache.set_prepared(&prefetch);
    for (const Event& event : events) {
        if (stopped())
            return walker.take_pages();
        walker.feed(event);
    }
    walker.finish_page();
    return walker.take_pages();
}

LoadResult load_event_stream(
    std::string_view json, fonts::FontContext& fonts, PictureKeeping keeping, pictures::RunPictures* run)
{
    auto events = read_event_stream(json);
    if (!events)
        return fail(LoadError::damaged());
    return document_of(walk_events(*events, fonts, nullptr, keeping, nullptr, run));
}

namespace {

    std::uint64_t count_pages(const std::vector<Event>& events)
    {
        return std::uint64_t(
            std::count_if(events.begin(), events.end(), [](const Event& event) { return event.e == "startPage"; }));
    }

    LoadResult load(const std::filesystem::path& path, fonts::FontContext& fonts, LoadWatch& watch,
        PictureKeeping keeping, pictures::RunPictures* run)
    {
        if (watch.stop_requested())
            return fail(LoadError::stopped());
        std::unique_ptr<EventBuffer, EventBufferDeleter> buffer;
        {
            auto bytes = read_file(path);
            if (!bytes) {
                if (auto* message = std::get_if<std::string>(&bytes.error()))
                    return fail(LoadError::unreadable(*message));
                return fail(LoadError::not_publisher());
            }
            if (watch.stop_requested())
                return fail(LoadError::stopped());
            EventBuffer* raw = nullptr;
            std::int32_t code = bridge_record_events_apart(bytes->data(), bytes->size(), &raw);
            buffer.reset(raw);
            if (code == BRIDGE_UNSUPPORTED)
                return fail(LoadError::not_publisher());
            if (code != BRIDGE_OK || !buffer)
                return fail(LoadError::damaged());
        } // the file's bytes are released here
        if (watch.stop_requested())
            return fail(LoadError::stopped());

        // The pictures the stream names, each copied out once and then shared by whatever shows it.
        std::vector<pictures::PictureBytes> binaries(bridge_events_binary_count(buffer.get()));
        for (std::size_t i = 0; i < binaries.size(); ++i) {
            std::uint64_t size = 0;
            const std::uint8_t* object = bridge_events_binary(buffer.get(), i, &size);
            binaries[i] = std::make_shared<const std::vector<std::uint8_t>>(object, object + size);
        }
        auto store = std::make_shared<pictures::PictureStore>(std::move(binaries));

        std::uint64_t length = 0;
        const std::uint8_t* data = bridge_events_bytes(buffer.get(), &length);
        std::string_view json = "[]";
        if (data && length > 0)
            json = std::string_view(reinterpret_cast<const char*>(data), length);
        auto events = read_event_stream(json);
        buffer.reset();
        if (!events)
            return fail(LoadError::damaged());
        watch.pages_found(count_pages(*events));
        auto pages = walk_events(*events, fonts, &watch, keeping, std::move(store), run);
        // A stop that came after the last page still wins: the caller asked for no document.
        if (watch.stop_requested())
            return fail(LoadError::stopped());
        return document_of(std::move(pages));
    }

} // namespace

LoadResult load_publication(const std::filesystem::path& path, fonts::FontContext& fonts, const CancelToken& stop,
    const LoadProgressSink& progress, PictureKeeping keeping, pictures::RunPictures* run)
{
    LoadWatch watch(stop, progress);
    try {
        return load(path, fonts, watch, keeping, run);
    } catch (const std::bad_alloc&) {
        // A publication too big for the memory left is reported like one the parser ran out of memory on.
        return fail(LoadError::damaged());
    }
}

} // namespace folio::pubdoc
