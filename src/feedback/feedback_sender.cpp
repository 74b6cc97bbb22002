#include "feedback/feedback_sender.hpp"

#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace folio::feedback {

namespace {

    // libcurl's global set-up is done once, before any transfer, from whichever thread sends first.
    bool curl_ready()
    {
        static std::once_flag once;
        static bool ready = false;
        std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
        return ready;
    }

    std::size_t discard(char*, std::size_t size, std::size_t count, void*)
    {
        return size * count;
    }

    struct EasyDeleter {
        void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    };
    struct ListDeleter {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };

} // namespace

std::string feedback_url(std::string_view service)
{
    while (!service.empty() && service.back() == '/')
        service.remove_suffix(1);
    return std::string(service) + "/v1/feedback";
}

Result<void> send_feedback(const std::string& body, const SenderOptions& options)
{
    if (!curl_ready())
        return fail(std::string("the HTTP library could not be set up"));
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl)
        return fail(std::string("the HTTP library could not be set up"));

    // Host, Content-Type and Content-Length are the only headers: libcurl's own "Accept" is removed, and "Expect"
    // too, so that a body is never held back waiting for a "100 Continue".
    curl_slist* raw = nullptr;
    for (const char* header : { "Content-Type: application/json", "Accept:", "Expect:" }) {
        curl_slist* next = curl_slist_append(raw, header);
        if (!next) {
            curl_slist_free_all(raw);
            return fail(std::string("out of memory"));
        }
        raw = next;
    }
    std::unique_ptr<curl_slist, ListDeleter> headers(raw);

    std::string url = feedback_url(options.service);
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    bool set = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error) == CURLE_OK
        // Only HTTPS, also after a redirect, so a note never travels in the clear.
        && curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L) == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(options.time_limit.count())) == CURLE_OK
        // Signals cannot be used for time limits on a thread that is not the main one.
        && curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size())) == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard) == CURLE_OK;
    if (set && options.ca_file) {
        // Only the given certificates: the system's folder of certificates is not consulted as well.
        std::string ca = options.ca_file->string();
        set = curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str()) == CURLE_OK
            && curl_easy_setopt(c, CURLOPT_CAPATH, nullptr) == CURLE_OK;
    }
    if (!set)
        return fail(std::string("the request could not be prepared"));

    CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK)
        return fail(std::string(error[0] ? error : curl_easy_strerror(code)));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400)
        return fail("the service answered with status " + std::to_string(status));
    return {};
}

Result<Receiver<SendResult>> start_sender(std::string body, SenderOptions options, std::function<void()> repaint)
{
    auto [sender, receiver] = make_channel<SendResult>();
    try {
        std::thread([body = std::move(body), options = std::move(options), repaint = std::move(repaint),
                        sender = std::move(sender)]() mutable {
            SendResult result;
            try {
                result = send_feedback(body, options);
            } catch (const std::exception& error) {
                result = fail(std::string(error.what()));
            }
            sender.send(std::move(result));
            // The sending end goes before the repaint, so the window sees the result and the end together.
            Sender<SendResult> ended = std::move(sender);
            (void)ended;
            if (repaint)
                repaint();
        }).detach();
    } catch (const std::system_error& error) {
        return fail(std::string(error.what()));
    }
    return std::move(receiver);
}

} // namespace folio::feedback
