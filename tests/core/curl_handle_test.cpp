/*
 * Drives a CurlHandle against a FakeHttpServer: set stores options such as the URL, and perform
 * then runs the request under a byte cap. Failures come back as TransportError, whose kind and
 * message are both checked. The last test needs no server and pins how describe_size words a byte
 * count.
 */
#include "net/curl_handle.hpp"

#include <chrono>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "fake_http_server.hpp"

namespace quellvar::http {
namespace {

using testing::FakeHttpServer;

TEST(CurlHandleTest, AnOptionLibcurlRefusesIsAnErrorNamingIt) {
    CurlHandle handle;
    try {
        handle.set(CURLOPT_SSLVERSION, 999L);
        FAIL() << "accepted";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportErrorKind::Other);
        // rfind from position 0 can match only at the very start, so this pins the prefix and
        // leaves the text after the colon open.
        EXPECT_EQ(std::string(e.what()).rfind("libcurl refused CURLOPT_SSLVERSION: ", 0), 0u)
            << e.what();
    }
}

TEST(CurlHandleTest, OneHandleSendsRequestsInTurnEachWithItsOwnCap) {
    FakeHttpServer server;
    server.reply("GET", "/ten", 200, "0123456789", "text/plain");
    CurlHandle handle;
    handle.set(CURLOPT_URL, (server.base_url() + "/ten").c_str());

    EXPECT_EQ(handle.perform(10), "0123456789");
    EXPECT_EQ(handle.response_code(), 200);
    try {
        handle.perform(9);
        FAIL() << "a body over the cap was taken";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportErrorKind::TooLarge);
        EXPECT_STREQ(e.what(), "the reply is larger than 9 bytes");
    }
    // The count starts again with each request.
    EXPECT_EQ(handle.perform(10), "0123456789");
}

TEST(CurlHandleTest, WhatTheBodySinkThrowsComesThrough) {
    FakeHttpServer server;
    server.reply("GET", "/", 200, "body", "text/plain");
    CurlHandle handle;
    handle.set(CURLOPT_URL, (server.base_url() + "/").c_str());
    // Only std::logic_error passes here, so the sink's exception has to arrive with its own type.
    EXPECT_THROW(
        handle.perform([](const char*, std::size_t) { throw std::logic_error("full"); }, 100),
        std::logic_error);
}

TEST(CurlHandleTest, SizesReadAsAPersonWritesThem) {
    EXPECT_EQ(describe_size(4u << 20), "4 MiB");
    EXPECT_EQ(describe_size(64u << 10), "64 KiB");
    // One byte over 1 MiB is no whole number of KiB, so the exact count is printed.
    EXPECT_EQ(describe_size((1u << 20) + 1), "1048577 bytes");
    EXPECT_EQ(describe_size(1000), "1000 bytes");
}

}  // namespace
}  // namespace quellvar::http
