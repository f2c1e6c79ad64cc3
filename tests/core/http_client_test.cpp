/*
 * Runs http::get and http::post_json against local servers and checks both sides of the exchange:
 * the Response or TransportError the caller gets, and the requests the server recorded. An HTTP
 * status of any sort comes back as a Response, while a failure to get a complete reply is thrown
 * as a TransportError with a kind. Elapsed time is measured around the failing calls, because a
 * right error that comes too late or too early is also a failure.
 */
#include "net/http_client.hpp"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_http_server.hpp"
#include "temp_dir.hpp"

namespace quellvar {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;

using Clock = std::chrono::steady_clock;

// Built on steady_clock, so a change of the system time during a test cannot distort the result.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(HttpClientTest, PostSendsTheBodyAsJsonWithNoHeadersOfItsOwn) {
    FakeHttpServer server;
    server.reply("POST", "/a/b/", 201, "created", "text/plain");
    // Longer than 1 KiB: libcurl would otherwise wait for "100 Continue".
    const std::string body = R"({"k":")" + std::string(2000, 'x') + R"("})";

    // The trailing slash is part of the check: the server must see the path as /a/b/, unchanged.
    http::Response reply = http::post_json(server.base_url() + "/a/b/", body, 5s);

    EXPECT_EQ(reply.status, 201);
    EXPECT_EQ(reply.body, "created");
    auto requests = server.requests();
    // An ASSERT rather than an EXPECT, since requests[0] is read below and would be out of bounds
    // if nothing had arrived.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/a/b/");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].body, body);
    EXPECT_FALSE(requests[0].headers.count("User-Agent"));
    EXPECT_FALSE(requests[0].headers.count("Expect"));
}

TEST(HttpClientTest, GetEncodesQueryValuesAndReturnsAnyStatus) {
    FakeHttpServer server;
    server.reply("GET", "/r.json", 500, "<html>oops</html>", "text/html");
    // Nearly every character here means something in a URL: an unescaped & would start a second
    // parameter, # would end the query, + could be read as a blank, and % would begin an escape.
    // The ü checks bytes outside ASCII.
    const std::string value = "12 34&x=1/?#+%ü";

    http::Response reply = http::get(server.base_url() + "/r.json", {{"dot_number", value}}, 5s);

    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, "<html>oops</html>");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/r.json");
    // Exactly one parameter shows that the & inside the value was escaped; otherwise x would have
    // arrived as a parameter of its own.
    ASSERT_EQ(requests[0].params.size(), 1u);
    EXPECT_EQ(requests[0].param("dot_number"), value);
    EXPECT_EQ(requests[0].body, "");
    EXPECT_FALSE(requests[0].headers.count("User-Agent"));
    EXPECT_FALSE(requests[0].headers.count("Content-Type"));
}

TEST(HttpClientTest, RedirectsAreReturnedNotFollowed) {
    FakeHttpServer server;
    server.on("GET", "/old", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/new", 302);
    });
    server.reply("GET", "/new", 200, "moved here");
    server.on("POST", "/old", [](const httplib::Request&, httplib::Response& res) {
        // 307 tells a client to repeat the same method and body at the new place, so the POST case
        // differs from the 302 above.
        res.set_redirect("/new", 307);
    });

    EXPECT_EQ(http::get(server.base_url() + "/old", {}, 5s).status, 302);
    EXPECT_EQ(http::post_json(server.base_url() + "/old", "{}", 5s).status, 307);
    // One request for each call. A client that followed either redirect would have sent a third
    // one to /new.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(HttpClientTest, RefusedConnectionFailsAtOnceWithCurlsDescription) {
    const std::string url = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/x";
    // Two passes, first get and then post_json, so that both entry points are held to the same
    // behaviour.
    for (int post = 0; post < 2; ++post) {
        auto start = Clock::now();
        try {
            if (post) {
                http::post_json(url, "{}", 5s);
            } else {
                http::get(url, {{"a", "b"}}, 5s);
            }
            ADD_FAILURE() << "no error";
        } catch (const http::TransportError& e) {
            // The first letter is left out so that both "Connect" and "connect" match.
            EXPECT_NE(std::string(e.what()).find("onnect"), std::string::npos) << e.what();
        }
        // Well under the 5 s time-out, which shows that the refusal itself ended the call and not
        // the clock.
        EXPECT_LT(seconds_since(start), 2.0);
    }
}

// The time-out bounds the whole request: a reply that keeps trickling in is
// cut off just as one that never starts.
TEST(HttpClientTest, TimeOutCoversTheWholeRequest) {
    FakeHttpServer server;
    server.hang("GET", "/silent");
    server.on("POST", "/trickle", [&server](const httplib::Request&, httplib::Response& res) {
        // Sends one byte about every 100 ms, so the connection is never idle for long. A limit on
        // silence alone would never fire here; only one on the total time ends the request.
        res.set_chunked_content_provider("text/plain", [&server](size_t, httplib::DataSink& sink) {
            while (!server.wait_for_stop(100ms)) {
                // A failed write means the client has gone; returning false ends the reply, so the
                // handler does not run on until the server stops.
                if (!sink.write("x", 1)) return false;
            }
            sink.done();
            return true;
        });
    });

    auto start = Clock::now();
    try {
        http::get(server.base_url() + "/silent", {}, 700ms);
        ADD_FAILURE() << "no error";
    } catch (const http::TransportError& e) {
        EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
    }
    // The lower bound lies just below the 700 ms limit and catches a call that gives up early; the
    // upper one leaves room for a slow machine.
    EXPECT_GT(seconds_since(start), 0.6);
    EXPECT_LT(seconds_since(start), 3.0);

    start = Clock::now();
    EXPECT_THROW(http::post_json(server.base_url() + "/trickle", "{}", 700ms),
                 http::TransportError);
    EXPECT_GT(seconds_since(start), 0.6);
    EXPECT_LT(seconds_since(start), 3.0);
}

TEST(HttpClientTest, UntrustedCertificateIsRefused) {
    testing::TempDir dir;
    // The certificate is made afresh for the test, so without a working openssl there is nothing
    // to try and the test is skipped, not failed.
    if (!testing::make_self_signed_certificate(dir.path()))
        GTEST_SKIP() << "openssl could not make a certificate";
    FakeHttpServer server((dir / "cert.pem").string(), (dir / "key.pem").string());
    server.reply("GET", "/r", 200, "secret");

    try {
        http::get(server.base_url() + "/r", {}, 5s);
        ADD_FAILURE() << "a self-signed certificate was accepted";
    } catch (const http::TransportError& e) {
        EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
    }
    // The certificate is judged during the TLS handshake, before any HTTP is sent, so the server
    // must not have recorded a request.
    EXPECT_TRUE(server.requests().empty());
}

// Streams blanks until the client stops reading or the server stops.
void serve_endless_body(FakeHttpServer& server, const std::string& path) {
    server.on("GET", path, [&server](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [&server](size_t, httplib::DataSink& sink) {
            const std::string block(64 << 10, ' ');
            // A wait of 0 ms only asks whether the server is stopping, so blocks of 64 KiB go out
            // as fast as the client reads them.
            while (!server.wait_for_stop(0ms)) {
                if (!sink.write(block.data(), block.size())) return false;
            }
            return false;
        });
    });
}

// The callers decide by the kind what to tell the user or whether to try
// again, so each failure must come out as its own kind.
TEST(HttpClientTest, EachFailureHasItsKind) {
    using http::TransportErrorKind;
    testing::TempDir dir;
    const bool have_certificate = testing::make_self_signed_certificate(dir.path());
    FakeHttpServer server;
    server.hang("GET", "/silent");
    // One byte over the cap. The server knows the length of this body beforehand, whereas /endless
    // is chunked and announces none, so the cap has to hold both by announcement and by counting.
    server.reply("GET", "/huge", 200, std::string(http::MAX_REPLY_BYTES + 1, 'x'), "text/plain");
    serve_endless_body(server, "/endless");
    server.on("GET", "/cut", [](const httplib::Request&, httplib::Response& res) {
        // Announces more than it sends, then the connection closes.
        res.set_content_provider(100, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
            sink.write("short", 5);
            return false;
        });
    });
    // Optional, so that the cases without TLS still run where no certificate could be made.
    std::optional<FakeHttpServer> tls;
    if (have_certificate) {
        tls.emplace((dir / "cert.pem").string(), (dir / "key.pem").string());
        tls->reply("GET", "/r", 200, "secret");
    }

    struct Case {
        const char* name;
        std::string url;
        TransportErrorKind kind;
        const char* message_part;
    };
    const std::vector<Case> cases = {
        {"refused", "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/x",
         TransportErrorKind::Refused, "onnect"},
        {"hanging", server.base_url() + "/silent", TransportErrorKind::Timeout, "timed out"},
        // A label over 63 characters fails in the resolver of this machine
        // before any query leaves it; a plain name under .invalid would be
        // sent to the name server.
        {"name not resolved", "http://" + std::string(64, 'n') + ".invalid/x",
         TransportErrorKind::NameNotResolved, "nnn.invalid"},
        {"announced too large", server.base_url() + "/huge", TransportErrorKind::TooLarge,
         "the reply is larger than 4 MiB"},
        {"streamed too large", server.base_url() + "/endless", TransportErrorKind::TooLarge,
         "the reply is larger than 4 MiB"},
        {"cut short", server.base_url() + "/cut", TransportErrorKind::Other, ""},
    };
    std::vector<Case> all = cases;
    if (tls) {
        all.push_back({"untrusted certificate", tls->base_url() + "/r", TransportErrorKind::Tls,
                       "certificate"});
    }
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        const auto start = Clock::now();
        try {
            // Long enough for /endless to pass the cap before the clock runs out, or that case
            // would come out as Timeout; short enough to keep the hanging case brief.
            http::get(c.url, {}, 1500ms);
            ADD_FAILURE() << "no error";
        } catch (const http::TransportError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what() << " (" << to_string(e.kind()) << ")";
            // An empty message_part is found at position 0 of any message, so the "cut short" case
            // checks the kind alone.
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
        EXPECT_LT(seconds_since(start), 5.0);
    }
    // Comes last on purpose: skipping returns from the test, and by now the other cases have been
    // checked.
    if (!tls) GTEST_SKIP() << "openssl could not make a certificate; TLS not tried";
}

TEST(HttpClientTest, ABodyOfExactlyTheCapIsAccepted) {
    FakeHttpServer server;
    // The other side of the boundary tried by /huge above: MAX_REPLY_BYTES passes, one more byte
    // does not.
    const std::string body(http::MAX_REPLY_BYTES, 'x');
    server.reply("GET", "/full", 200, body, "text/plain");
    server.reply("POST", "/full", 200, body, "text/plain");

    EXPECT_EQ(http::get(server.base_url() + "/full", {}, 5s).body, body);
    EXPECT_EQ(http::post_json(server.base_url() + "/full", "{}", 5s).body.size(), body.size());
}

}  // namespace
}  // namespace quellvar
