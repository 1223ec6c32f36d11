#include "capturefiles/MappedFile.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane {

FileError::FileError(const std::filesystem::path& path, int code)
    : Error(fmt::format("{} could not be read: {}", path.string(), std::strerror(code))), code_(code) {}

MappedFile::Mapping::~Mapping() {
    if (!bytes.empty()) ::munmap(const_cast<char*>(bytes.data()), bytes.size());
}

MappedFile MappedFile::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError(path, errno);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int code = errno;
        ::close(fd);
        throw FileError(path, code);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        throw FileError(path, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    }
    auto mapping = std::make_shared<Mapping>();
    const auto size = static_cast<std::size_t>(status.st_size);
    if (size > 0) {
        void* start = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (start == MAP_FAILED) {
            const int code = errno;
            ::close(fd);
            throw FileError(path, code);
        }
        mapping->bytes = std::string_view(static_cast<const char*>(start), size);
    }
    // The mapping keeps the pages; the descriptor is not needed any more.
    ::close(fd);
    MappedFile file;
    file.mapping_ = std::move(mapping);
    return file;
}

} // namespace veltrane
