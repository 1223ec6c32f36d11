#include "capturefiles/AtomicFile.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane {

FileWriteError::FileWriteError(const std::filesystem::path& path, int code)
    : Error(fmt::format("{} could not be written: {}", path.string(), std::strerror(code))), code_(code) {}

static std::string randomSuffix() {
    // std::random_device reads the kernel's generator here: nothing to predict the name from.
    std::random_device device;
    std::uniform_int_distribution<unsigned> digit(0, 15);
    std::string suffix;
    for (int i = 0; i < 16; ++i) suffix += "0123456789abcdef"[digit(device)];
    return suffix;
}

static int createTemporary(const std::filesystem::path& target, std::filesystem::path& temporary) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = target;
        temporary += ".tmp-" + randomSuffix();
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
    std::filesystem::path temporary;
    const int fd = createTemporary(target, temporary);
    if (fd < 0) throw FileWriteError(target, errno);
    const auto fail = [&](int code) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw FileWriteError(target, code);
    };
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        done += static_cast<std::size_t>(written);
    }
    if (::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        throw FileWriteError(target, code);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        throw FileWriteError(target, code);
    }
}

} // namespace veltrane
