#include "feedback/feedback_request.hpp"
#include "feedback/feedback_sender.hpp"
#include "feedback/https_server.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>

using namespace folio;
using namespace folio::feedback;
using folio::test::Answer;
using folio::test::LocalHttpsServer;
using folio::test::ReceivedRequest;
namespace fs = std::filesystem;

namespace {

// A self-signed certificate for 127.0.0.1, made with the openssl program for this run of the tests.
class FeedbackSender : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A client that gives up on the test server mid-handshake must not end the test run.
        std::signal(SIGPIPE, SIG_IGN);
        // The local server is reached directly, whatever proxy the machine names.
        for (const char* name : { "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
            ::unsetenv(name);
        std::random_device random;
        s_folder = fs::temp_directory_path() / ("folio-feedback-" + std::to_string(random()));
        fs::create_directories(s_folder);
        std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                              " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '"
            + (s_folder / "key.pem").string() + "' -out '" + (s_folder / "cert.pem").string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make the test certificate";
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(s_folder, ignored);
    }

    static SenderOptions options_for(const std::string& service)
    {
        SenderOptions options;
        options.service = service;
        options.ca_file = s_folder / "cert.pem";
        options.time_limit = std::chrono::milliseconds(5000);
        return options;
    }
    static std::unique_ptr<LocalHttpsServer> server(std::function<Answer(const ReceivedRequest&)> answer,
        LocalHttpsServer::Mode mode = LocalHttpsServer::Mode::Answer)
    {
        return std::make_unique<LocalHttpsServer>(s_folder / "cert.pem", s_folder / "key.pem", answer, mode);
    }

    static inline fs::path s_folder;
};

} // namespace

TEST_F(FeedbackSender, PostsTheBodyAndNothingElse)
{
    auto local = server([](const ReceivedRequest&) { return Answer { 200, {} }; });
    // The longest note: some HTTP clients ask for "100 Continue" before a larger body.
    std::string note = "\n\nFirst \"line\"\n\n" + std::string(1990, 'x') + "\n\n";
    std::string body = feedback_body(note, "0.1.0");
    auto sent = send_feedback(body, options_for(local->base() + "/"));
    ASSERT_TRUE(sent) << sent.error();

    auto requests = local->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/feedback");
    EXPECT_EQ(requests[0].body,
        R"({"app":"folioscope","platform":"linux","text":"First \"line\"\n\n)" + std::string(1990, 'x')
            + R"(","version":"0.1.0"})");
    std::vector<std::pair<std::string, std::string>> expected_headers = {
        { "host", "127.0.0.1:" + std::to_string(local->port()) },
        { "content-type", "application/json" },
        { "content-length", std::to_string(requests[0].body.size()) },
    };
    auto headers = requests[0].headers;
    std::sort(headers.begin(), headers.end());
    std::sort(expected_headers.begin(), expected_headers.end());
    EXPECT_EQ(headers, expected_headers);
}

TEST_F(FeedbackSender, StatusesAndRedirects)
{
    struct Case {
        int status;
        bool success;
    };
    for (Case c : { Case { 200, true }, Case { 204, true }, Case { 399, true }, Case { 400, false },
             Case { 404, false }, Case { 500, false } }) {
        auto local = server([&](const ReceivedRequest&) { return Answer { c.status, {} }; });
        auto sent = send_feedback("{}", options_for(local->base()));
        EXPECT_EQ(sent.has_value(), c.success) << c.status;
    }

    // A permanent redirect is followed with the same POST; the final answer decides.
    for (int final_status : { 201, 503 }) {
        auto local = server([&](const ReceivedRequest& request) {
            if (request.path == "/v1/feedback")
                return Answer { 308, { "Location: /moved/v1/feedback" } };
            return Answer { final_status, {} };
        });
        auto sent = send_feedback("{\"a\":1}", options_for(local->base()));
        EXPECT_EQ(sent.has_value(), final_status < 400);
        auto requests = local->requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].path, "/moved/v1/feedback");
        EXPECT_EQ(requests[1].method, "POST");
        EXPECT_EQ(requests[1].body, "{\"a\":1}");
    }

    // A redirect to plain HTTP is not followed: the note never leaves in the clear.
    auto downgrade = server([](const ReceivedRequest&) {
        return Answer { 308, { "Location: http://127.0.0.1:9/x" } };
    });
    EXPECT_FALSE(send_feedback("{}", options_for(downgrade->base())));
}

TEST_F(FeedbackSender, FailuresOfTheConnection)
{
    // A server that accepts and never answers: the time limit ends the send.
    auto silent = server([](const ReceivedRequest&) { return Answer {}; }, LocalHttpsServer::Mode::Silent);
    auto options = options_for(silent->base());
    options.time_limit = std::chrono::milliseconds(300);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(send_feedback("{}", options));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // A refused connection: a port that was just free.
    int port;
    {
        auto closed = server([](const ReceivedRequest&) { return Answer {}; });
        port = closed->port();
    }
    EXPECT_FALSE(send_feedback("{}", options_for("https://127.0.0.1:" + std::to_string(port))));

    // The system's certificates do not vouch for the test server, and verification is never skipped.
    auto untrusted = server([](const ReceivedRequest&) { return Answer { 200, {} }; });
    auto system_trust = options_for(untrusted->base());
    system_trust.ca_file.reset();
    EXPECT_FALSE(send_feedback("{}", system_trust));
    // Nor is a certificate accepted for another name.
    EXPECT_FALSE(send_feedback("{}", options_for("https://localhost:" + std::to_string(untrusted->port()))));
    EXPECT_TRUE(untrusted->requests().empty());
    // Plain HTTP is never used.
    EXPECT_FALSE(send_feedback("{}", options_for("http://127.0.0.1:" + std::to_string(untrusted->port()))));
}

TEST_F(FeedbackSender, SenderThreadReportsOnce)
{
    auto local = server([](const ReceivedRequest&) { return Answer { 200, {} }; });
    std::atomic<int> repaints = 0;
    auto receiver = start_sender("{}", options_for(local->base()), [&] { ++repaints; });
    ASSERT_TRUE(receiver);
    receiver->wait_for(std::chrono::seconds(10));
    auto results = receiver->receive_all();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0]);
    // The sending end is gone once the result is there; the repaint follows.
    while (receiver->senders_alive() || repaints == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(repaints.load(), 1);
}

TEST(FeedbackService, Address)
{
    EXPECT_EQ(feedback_url("https://notes.example"), "https://notes.example/v1/feedback");
    EXPECT_EQ(feedback_url("https://notes.example/api//"), "https://notes.example/api/v1/feedback");
    // Builds without a configured service offer no way to send (test builds are made without one).
    if (auto service = feedback_service()) {
        EXPECT_EQ(service->rfind("https://", 0), 0u);
    }
}
