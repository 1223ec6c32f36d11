#pragma once

// A small HTTP(S) server on 127.0.0.1 for tests of code that talks to web servers. Each accepted
// connection runs the test's handler on a thread of its own; the server stops (and joins every
// connection) when destroyed. Every wait inside is bounded, so a test can neither hang on it nor
// leave it running.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace veltrane::testsupport {

// A certificate authority made at run time, and a server certificate it signed for the address
// 127.0.0.1 only (not for the name "localhost"). The CA's PEM file lives in a temporary folder
// removed with the object.
class TestCertificates {
public:
    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    const std::string& caFile() const { return caFile_; }

    struct Keys;
    const Keys& keys() const { return *keys_; }

private:
    std::filesystem::path folder_;
    std::string caFile_;
    std::unique_ptr<Keys> keys_;
};

class LocalServer {
public:
    class Connection {
    public:
        // The bytes up to and including the empty line after the head; what arrived when the peer
        // closed or 5 s passed without it.
        std::string readRequest();
        // Writes all of `bytes`; false once the peer is gone.
        bool write(std::string_view bytes);
        // Returns when the peer has closed the connection or the server stops.
        void holdOpen();

    private:
        friend class LocalServer;
        Connection(LocalServer& server, int socket, void* tls) : server_(server), socket_(socket), tls_(tls) {}
        bool readable(int milliseconds);
        long receive(char* buffer, std::size_t size);

        LocalServer& server_;
        int socket_;
        void* tls_; // SSL*, when serving https
    };
    using Handler = std::function<void(Connection&)>;

    // Plain HTTP, or HTTPS with the server certificate of `tls`.
    explicit LocalServer(Handler handler, const TestCertificates* tls = nullptr);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port><path>" or "https://...".
    std::string url(std::string_view path = "/") const;

    // TCP connections accepted so far, whether or not a TLS handshake followed.
    int connections() const { return connections_.load(); }
    // What handlers read through readRequest, in the order read; a connection that sent nothing
    // (such as a client that refused the certificate after the handshake) leaves no entry.
    std::vector<std::string> requests() const;

private:
    void acceptLoop();
    void serve(int socket);

    Handler handler_;
    void* context_ = nullptr; // SSL_CTX*
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// "HTTP/1.1 <status line>\r\nContent-Length: <n>\r\nConnection: close\r\n\r\n<body>".
std::string httpResponse(std::string_view status, std::string_view body,
                         std::string_view extraHeaders = {});

} // namespace veltrane::testsupport
