// Test helpers for the module protocol: a fixture that resets the process-wide link and a scripted
// TCP peer that plays the device side byte by byte.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "module/ModuleLink.h"
#include "portavia_sdk.h"

namespace mqtest {

using Bytes = std::vector<uint8_t>;

// Every case starts from a fresh link with short time-outs.
class MqFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        mq::ResetLink();
        MQ_SetGenericCommandTimeout(400);
        MQ_SetInputCommandTimeout(400);
        MQ_SetNetworkDelay(0);
        mq::MqLinkState& L = mq::Link();
        L.connectTimeoutMs = 3000; // loopback connects can be slow while many tests run at once
        L.searchWindowMs = 200;
        L.searchReadMs = 100;
        L.searchExReadMs = 100;
        L.searchCommandTimeoutMs = 100;
    }
    void TearDown() override { mq::ResetLink(); }
};

// The device end of one TCP connection, run by a script on its own thread.
class ScriptedPeer {
  public:
    ScriptedPeer() {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listen_, 4);
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~ScriptedPeer() {
        Join();
        for (int fd : conns_) {
            close(fd);
        }
        close(listen_);
    }
    int Port() const { return port_; }

    // Connects the SDK (MQ_InitSocket) and accepts the connection.
    void Connect(int ascii = 0) {
        ASSERT_EQ(MQ_InitSocket("127.0.0.1", port_, ascii), 0);
        Accept();
    }
    void Accept() {
        int fd = accept(listen_, nullptr, nullptr);
        ASSERT_GE(fd, 0);
        conns_.push_back(fd);
    }
    int Conn() const { return conns_.back(); }

    // Reads exactly n bytes (fewer when the time runs out).
    Bytes Read(size_t n, int timeoutMs = 1000) {
        Bytes out;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < n && std::chrono::steady_clock::now() < end) {
            pollfd p{Conn(), POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) {
                continue;
            }
            uint8_t buf[4096];
            ssize_t r = recv(Conn(), buf, std::min(sizeof buf, n - out.size()), 0);
            if (r <= 0) {
                break;
            }
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }
    void Write(const Bytes& b) { send(Conn(), b.data(), b.size(), MSG_NOSIGNAL); }

    // Runs a script on the peer's thread; Join waits for it.
    void Serve(std::function<void(ScriptedPeer&)> script) {
        thread_ = std::thread([this, script] { script(*this); });
    }
    void Join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    int listen_ = -1;
    int port_ = 0;
    std::vector<int> conns_;
    std::thread thread_;
};

// Bytes from hex text ("40 D0 0A").
inline Bytes H(const char* hex) {
    Bytes b;
    unsigned v;
    int n;
    while (sscanf(hex, " %2x%n", &v, &n) == 1) {
        b.push_back(static_cast<uint8_t>(v));
        hex += n;
    }
    return b;
}

inline Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::string Hex(const Bytes& b) {
    std::string s;
    char t[4];
    for (uint8_t x : b) {
        snprintf(t, sizeof t, "%02X ", x);
        s += t;
    }
    if (!s.empty()) {
        s.pop_back();
    }
    return s;
}

} // namespace mqtest
