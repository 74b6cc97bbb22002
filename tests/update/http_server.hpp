/*
 * Serves fixed HTTP responses from a background thread on a loopback port that the kernel picks.
 * The constructor opens the listening socket and starts serve, which accepts one connection at a
 * time and hands it to answer. A test may call set while that thread runs, so the route map is
 * shared under a mutex. The destructor raises the stop flag and waits for the thread before it
 * closes the socket.
 */
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace folio::test {

// A small HTTP/1.1 server on 127.0.0.1 for the update tests: serves fixed bodies by path, one connection at a time,
// and stops with the object.
class HttpServer {
public:
    // A reply for one path; with the defaults it is a 200 whose Content-Length matches the body.
    struct Response {
        std::string body;
        // Declared in Content-Length; larger than the body to cut the transfer short.
        std::size_t declared_length = std::string::npos;
        int status = 200;
    };

    HttpServer()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 8);
        // The port was left at zero, so bind took any free port; getsockname reads that port back
        // for url.
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last, once m_socket and m_port are set, because serve reads both.
        m_thread = std::thread([this] { serve(); });
    }
    ~HttpServer()
    {
        // serve notices the flag within one 50 ms poll timeout, so join returns soon; the socket
        // is closed only after the thread stops using it.
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }
    // Copies are deleted because the server thread holds this object's pointer.
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    void set(const std::string& path, Response response)
    {
        std::lock_guard lock(m_mutex);
        m_routes[path] = std::move(response);
    }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd waiting { m_socket, POLLIN, 0 };
            // The timeout bounds how long the loop takes to see m_stop; a timeout or an error just
            // loops again.
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            answer(client);
            ::close(client);
        }
    }

    void answer(int client)
    {
        std::string request;
        char buffer[2048];
        // Reads until the blank line that ends the headers and reads no request body; a peer that
        // closes first gets no reply.
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            request.append(buffer, std::size_t(got));
        }
        // The target lies between the first two spaces: for "GET /p HTTP/1.1", start is 4 and path
        // is "/p".
        auto start = request.find(' ') + 1;
        std::string path = request.substr(start, request.find(' ', start) - start);
        Response response { "not found", std::string::npos, 404 };
        {
            std::lock_guard lock(m_mutex);
            if (auto found = m_routes.find(path); found != m_routes.end())
                response = found->second;
        }
        // With a 100-byte body and declared_length 200, the header promises 200 bytes, but only
        // 100 arrive before the close, so the client sees a download that was cut short.
        std::size_t length
            = response.declared_length == std::string::npos ? response.body.size() : response.declared_length;
        std::string reply = "HTTP/1.1 " + std::to_string(response.status)
            + " X\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n" + response.body;
        std::size_t sent = 0;
        while (sent < reply.size()) {
            // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising
            // SIGPIPE; partial sends loop until the whole reply is out.
            ssize_t wrote = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0)
                return;
            sent += std::size_t(wrote);
        }
    }

    int m_socket = -1;
    int m_port = 0;
    // Written by the destructor on the test thread and read by serve on the server thread.
    std::atomic<bool> m_stop = false;
    std::mutex m_mutex;
    std::map<std::string, Response> m_routes;
    std::thread m_thread;
};

} // namespace folio::test
