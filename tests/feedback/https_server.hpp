#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace folio::test {

// One request as the server received it.
struct ReceivedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers; // in the order sent, names in lower case
    std::string body;
};

// The answer to a request: a status line's code and extra header lines ("Location: /x").
struct Answer {
    // Sent as the numeric code of the reply's status line.
    int status = 200;
    std::vector<std::string> headers;
};

// A small HTTPS server on 127.0.0.1 for the sender's tests, on a thread of its own, one connection at a time.
// It answers each request through `answer`, or, when silent, accepts connections and never says anything.
class LocalHttpsServer {
public:
    enum class Mode { Answer, Silent };

    LocalHttpsServer(const std::filesystem::path& certificate, const std::filesystem::path& key,
        std::function<Answer(const ReceivedRequest&)> answer, Mode mode = Mode::Answer)
        : m_answer(std::move(answer))
        , m_mode(mode)
    {
        // TLS_server_method lets the handshake settle on any protocol version both sides support.
        m_tls = SSL_CTX_new(TLS_server_method());
        if (!m_tls || SSL_CTX_use_certificate_file(m_tls, certificate.c_str(), SSL_FILETYPE_PEM) != 1
            || SSL_CTX_use_PrivateKey_file(m_tls, key.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("the test server's certificate could not be loaded");
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The address's port is left at zero, so bind takes a free port, and getsockname reads
        // back which one.
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener, 8) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the test server could not listen");
        m_port = ntohs(address.sin_port);
        // The thread starts only after every member it reads is set, which is why it is the last
        // step.
        m_thread = std::thread([this] { serve(); });
    }

    // The stop flag is seen within one 20 ms poll, and join must come before closing the held
    // sockets, because the serving thread pushes to m_held without a lock.
    ~LocalHttpsServer()
    {
        m_stop = true;
        m_thread.join();
        // Closing a held connection is the first end a client of a silent server sees.
        for (int held : m_held)
            ::close(held);
        ::close(m_listener);
        SSL_CTX_free(m_tls);
    }

    LocalHttpsServer(const LocalHttpsServer&) = delete;
    LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;

    int port() const { return m_port; }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(m_port); }

    // Returns a copy, so the caller can go through it while the thread keeps adding requests.
    std::vector<ReceivedRequest> requests()
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd waiting { m_listener, POLLIN, 0 };
            // A timeout or a poll error both just go around again to recheck m_stop.
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            // No handshake is done here, so the client stalls until its own time limit.
            if (m_mode == Mode::Silent) {
                m_held.push_back(connection);
                continue;
            }
            // A 5 second receive limit makes SSL_read fail on a client that stops sending, so the
            // loop, and with it the destructor's join, cannot hang forever.
            timeval limit { 5, 0 };
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            SSL* tls = SSL_new(m_tls);
            SSL_set_fd(tls, connection);
            // A failed handshake, such as one a client ends after rejecting the certificate,
            // records no request, which the tests that expect an empty record rely on.
            if (SSL_accept(tls) == 1)
                exchange(tls);
            SSL_shutdown(tls);
            SSL_free(tls);
            ::close(connection);
        }
    }

    void exchange(SSL* tls)
    {
        std::string data;
        char buffer[4096];
        std::size_t head_end;
        // Reads until the blank line that ends the head; if the peer closes first, nothing is
        // recorded.
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
            int got = SSL_read(tls, buffer, sizeof buffer);
            if (got <= 0)
                return;
            data.append(buffer, std::size_t(got));
        }
        ReceivedRequest request;
        std::string head = data.substr(0, head_end);
        std::size_t line_end = head.find("\r\n");
        std::string first = head.substr(0, line_end);
        request.method = first.substr(0, first.find(' '));
        // Method runs up to the first space and path sits between the first and last space: "POST
        // /v1/feedback HTTP/1.1" gives "POST" and "/v1/feedback" (positions 4 and 17, length 12).
        request.path = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
        std::size_t content_length = 0;
        // at points at the CRLF in front of each header line, which starts at at + 2; with no CRLF
        // after the request line, line_end is npos and no header is read.
        for (std::size_t at = line_end; at != std::string::npos && at < head.size();) {
            std::size_t next = head.find("\r\n", at + 2);
            std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
            std::size_t colon = line.find(':');
            std::string name = line.substr(0, colon);
            for (auto& c : name)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            // A line with no colon gets an empty value, and leading spaces are stripped from the
            // value.
            std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            if (name == "content-length")
                content_length = std::stoul(value);
            request.headers.emplace_back(name, value);
            at = next;
        }
        // Bytes that arrived in the same reads as the head already belong to the body.
        request.body = data.substr(head_end + 4);
        // Reads until Content-Length bytes are there; without that header, only what came with the
        // head is kept.
        while (request.body.size() < content_length) {
            int got = SSL_read(tls, buffer, sizeof buffer);
            if (got <= 0)
                break;
            request.body.append(buffer, std::size_t(got));
        }
        // The callback runs outside the lock, and the request is recorded before the reply is
        // written, so a client holding its answer will find its request in requests().
        Answer answer = m_answer(request);
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(std::move(request));
        }
        std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + " Answer\r\n";
        for (const auto& header : answer.headers)
            reply += header + "\r\n";
        // A fixed two-byte body and Connection: close, so the client neither waits for more nor
        // reuses the connection.
        reply += "Content-Length: 2\r\nConnection: close\r\n\r\nok";
        SSL_write(tls, reply.data(), int(reply.size()));
    }

    std::function<Answer(const ReceivedRequest&)> m_answer;
    Mode m_mode;
    SSL_CTX* m_tls = nullptr;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop = false;
    // Touched only by the serving thread and, after join, by the destructor.
    std::vector<int> m_held;
    std::mutex m_mutex;
    std::vector<ReceivedRequest> m_requests;
    std::thread m_thread;
};

} // namespace folio::test
