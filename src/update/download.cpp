/*
 * Fetches one URL into memory with libcurl under caller-given limits on size, time and protocols.
 * The write callback collects the body into a Body and flags overflow, and download maps curl's
 * outcome to a Result carrying either the bytes or a reason.
 */
#include "update/download.hpp"

#include "update/build_settings.hpp"

#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace folio::update {

namespace {

    struct Body {
        std::string bytes;
        std::size_t max_bytes = 0;
        bool too_large = false;
    };

    std::size_t append(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* body = static_cast<Body*>(user);
        std::size_t length = size * count;
        // Example: max_bytes 1000, 900 bytes held and a 200-byte chunk make 1100, so the whole
        // chunk is refused and none of it kept; with max_bytes 0 any non-empty body fails.
        if (body->bytes.size() + length > body->max_bytes) {
            body->too_large = true;
            return 0; // ends the transfer with CURLE_WRITE_ERROR
        }
        body->bytes.append(data, length);
        return length;
    }

    struct CurlDeleter {
        void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    };
    struct ListDeleter {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };

} // namespace

Result<std::string> download(const std::string& url, const DownloadRules& rules)
{
    static std::once_flag initialised;
    // curl_global_init is not thread-safe, so call_once runs it a single time per process before
    // any handle is made.
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return fail(std::string("the network library cannot start"));
    Body body;
    body.max_bytes = rules.max_bytes;
    const std::string agent = "Folioscope/" + std::string(build_version());
    // The header list must live until curl_easy_perform finishes, since curl reads it during the
    // transfer; the unique_ptr frees it only on return.
    std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Accept: application/json, */*"));
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, rules.protocols.c_str());
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, rules.protocols.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Makes an HTTP status of 400 or above an error instead of handing back the error page as the
    // body.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, rules.connect_timeout_seconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, rules.timeout_seconds);
    // A stalled transfer (under 1 kB/s for a minute) ends before the overall limit.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1024L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    // Refuses early when the server announces a larger size; the callback's check still covers
    // bodies whose size is not announced.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(rules.max_bytes));
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    CURLcode code = curl_easy_perform(c);
    if (body.too_large || code == CURLE_FILESIZE_EXCEEDED)
        return fail(std::string("the download is larger than allowed"));
    if (code != CURLE_OK)
        return fail(std::string(curl_easy_strerror(code)));
    return std::move(body.bytes);
}

} // namespace folio::update
