/*
 * Runs an HTTP or HTTPS server inside the test process and makes the certificates that the HTTPS
 * form needs. TestCertificates signs a server certificate with its own CA and writes the CA to a
 * file that a client can load. LocalServer's constructor binds a loopback port and starts an
 * acceptor thread, which gives each accepted socket to a worker thread that does the TLS handshake
 * and calls the handler. The handler works through a Connection that borrows the worker's socket.
 * Waiting loops poll in 20 ms slices and recheck `stopping_`, which the destructor sets before it
 * joins the threads.
 */
#include "LocalServer.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <stdexcept>

namespace veltrane::testsupport {

// ---- certificates

struct TestCertificates::Keys {
    EVP_PKEY* caKey = nullptr;
    X509* ca = nullptr;
    EVP_PKEY* serverKey = nullptr;
    X509* server = nullptr;
    // The OpenSSL free functions accept null, so a Keys that is only partly filled is also
    // released properly when the TestCertificates constructor throws midway.
    ~Keys() {
        X509_free(server);
        EVP_PKEY_free(serverKey);
        X509_free(ca);
        EVP_PKEY_free(caKey);
    }
};

static void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

// Builds one extension from its text form and appends it. The certificate's public key must
// already be set, because the value "hash" is computed from the subject's key found through the
// context.
static void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_nconf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "extension");
    // X509_add_ext stores a copy, so the extension made here still has to be freed.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// With a null `issuer` this makes a self-signed CA, and `issuerKey` must then be the certificate's
// own key. Otherwise it makes a server certificate signed by `issuer`. The caller owns the result.
static X509* makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial) {
    X509* certificate = X509_new();
    require(certificate != nullptr, "X509_new");
    // X.509 versions count from zero: 2 means v3, the version that allows extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    // Validity starts an hour in the past, so a small clock difference does not make the
    // certificate "not yet valid".
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : certificate;
    if (issuer) {
        addExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
        // A client that connects by IP address matches it against an IP entry here, not against
        // the common name.
        addExtension(certificate, signer, NID_subject_alt_name, "IP:127.0.0.1");
        addExtension(certificate, signer, NID_ext_key_usage, "serverAuth");
    } else {
        addExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(certificate, signer, NID_subject_key_identifier, "hash");
    }
    // Signing comes last because the signature covers every field set above. X509_sign returns the
    // signature's length, hence the test for more than 0.
    require(X509_sign(certificate, issuerKey, EVP_sha256()) > 0, "sign");
    return certificate;
}

TestCertificates::TestCertificates() : keys_(std::make_unique<Keys>()) {
    keys_->caKey = EVP_EC_gen("P-256");
    keys_->serverKey = EVP_EC_gen("P-256");
    require(keys_->caKey && keys_->serverKey, "key generation");
    // The CA comes first, since the server certificate takes its issuer name and signature from
    // it. The serials 1 and 2 differ because one issuer must not use a serial twice.
    keys_->ca = makeCertificate(keys_->caKey, "Veltrane Test CA", nullptr, keys_->caKey, 1);
    keys_->server = makeCertificate(keys_->serverKey, "127.0.0.1", keys_->ca, keys_->caKey, 2);

    // mkdtemp replaces the X's in place, so the pattern has to be a writable string, and `folder_`
    // is taken from it only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "veltrane-certs-XXXXXX").string();
    require(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    folder_ = pattern;
    caFile_ = (folder_ / "ca.pem").string();
    FILE* file = std::fopen(caFile_.c_str(), "w");
    require(file != nullptr, "ca file");
    // The result is kept until the file is closed, so that a failed write does not throw past
    // fclose.
    const bool written = PEM_write_X509(file, keys_->ca) == 1;
    std::fclose(file);
    require(written, "ca file");
}

TestCertificates::~TestCertificates() {
    // The overload with an error code reports failure without throwing, as a destructor needs.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

// ---- server

std::string httpResponse(std::string_view status, std::string_view body, std::string_view extraHeaders) {
    std::string out = "HTTP/1.1 ";
    out += status;
    out += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    // Inserted as given: each extra header must bring its own "\r\n", or it runs into the
    // Connection line.
    out += extraHeaders;
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

LocalServer::LocalServer(Handler handler, const TestCertificates* tls) : handler_(std::move(handler)) {
    // A peer that closes while we write must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    if (tls) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        require(context != nullptr, "SSL_CTX_new");
        // The context takes its own references to certificate and key, so `tls` is not needed
        // after construction. The certificate goes first, which lets OpenSSL check that the key
        // matches it.
        require(SSL_CTX_use_certificate(context, tls->keys().server) == 1, "server certificate");
        require(SSL_CTX_use_PrivateKey(context, tls->keys().serverKey) == 1, "server key");
        context_ = context;
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    require(listener_ >= 0, "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so servers can run side by side. getsockname then
    // tells which one it was.
    address.sin_port = 0;
    require(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    require(::listen(listener_, 16) == 0, "listen");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because the loop and its workers read the listener and the TLS context without
    // a lock.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// The order matters: once the acceptor is joined, nobody adds to `workers_`, so it can be walked
// without the lock. The TLS context is freed only after the last worker that could use it. A
// handler that does not return keeps the destructor waiting.
LocalServer::~LocalServer() {
    stopping_ = true;
    acceptor_.join();
    for (auto& worker : workers_) worker.join();
    ::close(listener_);
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::string LocalServer::url(std::string_view path) const {
    return std::string(context_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> LocalServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LocalServer::acceptLoop() {
    while (!stopping_) {
        pollfd entry{listener_, POLLIN, 0};
        if (::poll(&entry, 1, 20) <= 0) continue;
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) continue;
        ++connections_;
        // These limits bound blocking socket calls, including those inside SSL_accept, which does
        // not look at `stopping_`.
        timeval limit{5, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::lock_guard lock(mutex_);
        workers_.emplace_back([this, socket] { serve(socket); });
    }
}

void LocalServer::serve(int socket) {
    SSL* tls = nullptr;
    if (context_) {
        tls = SSL_new(static_cast<SSL_CTX*>(context_));
        SSL_set_fd(tls, socket);
        if (SSL_accept(tls) != 1) { // the client refused us, or never spoke
            SSL_free(tls);
            ::close(socket);
            return;
        }
    }
    // The Connection owns neither socket nor TLS state. Both are released below, so a handler must
    // not keep a reference to it after returning.
    Connection connection(*this, socket, tls);
    handler_(connection);
    if (tls) {
        SSL_shutdown(tls);
        // SSL_set_fd leaves the descriptor with the caller, so freeing the SSL object does not
        // close the socket.
        SSL_free(tls);
    }
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

bool LocalServer::Connection::readable(int milliseconds) {
    // OpenSSL may already hold decrypted bytes from an earlier record. poll sees only the socket
    // and would miss them.
    if (tls_ && SSL_pending(static_cast<SSL*>(tls_)) > 0) return true;
    pollfd entry{socket_, POLLIN, 0};
    // A hang-up or socket error also counts as readable; the following receive then returns 0 or
    // less and ends the caller's loop.
    return ::poll(&entry, 1, milliseconds) > 0;
}

long LocalServer::Connection::receive(char* buffer, std::size_t size) {
    if (tls_) return SSL_read(static_cast<SSL*>(tls_), buffer, static_cast<int>(size));
    return ::recv(socket_, buffer, size, 0);
}

std::string LocalServer::Connection::readRequest() {
    std::string request;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The whole text is searched each time, so an empty line split between two reads is still
    // found. Reads are appended whole: body bytes that arrive together with the end of the head
    // are returned and recorded too.
    while (request.find("\r\n\r\n") == std::string::npos && !server_.stopping_ &&
           std::chrono::steady_clock::now() < deadline) {
        if (!readable(20)) continue;
        char buffer[4096];
        const long n = receive(buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    if (!request.empty()) {
        std::lock_guard lock(server_.mutex_);
        server_.requests_.push_back(request);
    }
    return request;
}

bool LocalServer::Connection::write(std::string_view bytes) {
    // One call may take only part of the bytes, so the rest is offered again. Empty input returns
    // true without a call. A peer that stops reading until the send limit passes also gives false.
    while (!bytes.empty()) {
        const long n = tls_ ? SSL_write(static_cast<SSL*>(tls_), bytes.data(), static_cast<int>(bytes.size()))
                            : ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads and discards whatever the peer sends, so that its closing is noticed. It gives up after 30
// s even if neither side ends the connection.
void LocalServer::Connection::holdOpen() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!server_.stopping_ && std::chrono::steady_clock::now() < deadline) {
        if (!readable(20)) continue;
        char buffer[4096];
        if (receive(buffer, sizeof buffer) <= 0) return;
    }
}

} // namespace veltrane::testsupport
