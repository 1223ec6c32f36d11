#include "capturefiles/MappedFile.hpp"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane {

namespace {

// One live mapping as the SIGBUS handler sees it. The handler may run on any thread at any moment,
// so a slot is nothing but lock-free atomics: `start` is set last when a mapping is guarded and
// cleared first when it goes, so that the handler never takes a range that is not mapped.
struct Guard {
    std::atomic<bool> taken{false};
    std::atomic<std::uintptr_t> start{0};
    std::atomic<std::size_t> length{0};
    std::atomic<bool> hit{false};
};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<std::size_t>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

// More than a process maps at once; past it a file is read into memory instead.
constexpr std::size_t guardSlots = 1024;
std::array<Guard, guardSlots> guards;
struct sigaction previousBus {};
std::uintptr_t pageSize = 4096;

void forwardBus(int signal, siginfo_t* info, void* context) {
    if (previousBus.sa_flags & SA_SIGINFO) {
        if (previousBus.sa_sigaction) previousBus.sa_sigaction(signal, info, context);
        return;
    }
    if (previousBus.sa_handler == SIG_DFL || previousBus.sa_handler == SIG_IGN) {
        // What would have happened without this handler: the process ends with SIGBUS.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ::sigaction(SIGBUS, &fallback, nullptr);
        ::raise(signal);
        return;
    }
    previousBus.sa_handler(signal);
}

void onBus(int signal, siginfo_t* info, void* context) {
    const int saved = errno;
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (auto& guard : guards) {
        const auto start = guard.start.load(std::memory_order_acquire);
        if (start == 0 || address < start) continue;
        const auto length = guard.length.load(std::memory_order_acquire);
        if (address - start >= length) continue;
        // Zero pages from the one that faulted to the mapping's end: the faulting read goes on, and
        // so does every later one, without another fault.
        const auto page = address & ~(pageSize - 1);
        void* zeros = ::mmap(reinterpret_cast<void*>(page), start + length - page, PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros == MAP_FAILED) break;
        guard.hit.store(true, std::memory_order_release);
        errno = saved;
        return;
    }
    errno = saved;
    forwardBus(signal, info, context);
}

void installBusHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (const long size = ::sysconf(_SC_PAGESIZE); size > 0) pageSize = static_cast<std::uintptr_t>(size);
        // The handler before ours is known before ours can run.
        ::sigaction(SIGBUS, nullptr, &previousBus);
        struct sigaction action {};
        action.sa_sigaction = onBus;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, nullptr);
    });
}

std::size_t takeGuard(const void* start, std::size_t length) {
    for (std::size_t k = 0; k < guards.size(); ++k) {
        bool free = false;
        if (!guards[k].taken.compare_exchange_strong(free, true, std::memory_order_acq_rel)) continue;
        guards[k].hit.store(false, std::memory_order_relaxed);
        guards[k].length.store(length, std::memory_order_release);
        guards[k].start.store(reinterpret_cast<std::uintptr_t>(start), std::memory_order_release);
        return k;
    }
    return guards.size();
}

void releaseGuard(std::size_t k) {
    guards[k].start.store(0, std::memory_order_release);
    guards[k].length.store(0, std::memory_order_release);
    guards[k].taken.store(false, std::memory_order_release);
}

MappedFile::Identity identityOf(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
            static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

// The whole file read into `bytes`; a file that ends before `size` changed while it was read.
void readWhole(int fd, const std::filesystem::path& path, std::size_t size, std::string& bytes) {
    bytes.resize(size);
    for (std::size_t done = 0; done < size;) {
        const ssize_t got = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw FileError(path, errno);
        }
        if (got == 0) throw FileError::changed(path);
        done += static_cast<std::size_t>(got);
    }
}

} // namespace

MappedFile::Mapping::~Mapping() {
    if (fd >= 0) ::close(fd);
    if (guard == noGuard) return;
    // Unguarded first: once unmapped, the range may be anyone's.
    releaseGuard(guard);
    if (!bytes.empty()) ::munmap(const_cast<char*>(bytes.data()), bytes.size());
}

MappedFile MappedFile::open(const std::filesystem::path& path) {
    return map(path, RegularFile::open(path, FileKind::captureFile));
}

MappedFile MappedFile::openPicked(const std::filesystem::path& path) {
    return map(path, RegularFile::openPicked(path, FileKind::captureFile));
}

MappedFile MappedFile::map(const std::filesystem::path& path, std::optional<RegularFile> file) {
    if (!file) throw FileError(path, ENOENT);
    installBusHandler();
    auto mapping = std::make_shared<Mapping>();
    mapping->path = path;
    // Owned by the mapping from here on, so that every way out closes it.
    mapping->fd = file->release();
    const int fd = mapping->fd;
    const auto size = static_cast<std::size_t>(file->size());
    struct stat status {};
    if (::fstat(fd, &status) != 0) throw FileError(path, errno);
    mapping->identity = identityOf(status);
    // The size the bytes are mapped with, even when the file grew between the open and the look.
    mapping->identity.size = size;
    if (size > 0) {
        void* start = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (start == MAP_FAILED) throw FileError(path, errno);
        const auto guard = takeGuard(start, size);
        if (guard < guards.size()) {
            mapping->guard = guard;
            mapping->bytes = std::string_view(static_cast<const char*>(start), size);
            return fromMapping(std::move(mapping));
        }
        ::munmap(start, size);
        readWhole(fd, path, size, mapping->copy);
        mapping->bytes = mapping->copy;
    }
    // A copy, or nothing at all: the size cannot change under it.
    ::close(mapping->fd);
    mapping->fd = -1;
    return fromMapping(std::move(mapping));
}

MappedFile MappedFile::fromMapping(std::shared_ptr<const Mapping> mapping) {
    MappedFile file;
    file.mapping_ = std::move(mapping);
    return file;
}

std::optional<MappedFile::Identity> MappedFile::identityAt(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return identityOf(status);
}

std::optional<MappedFile::Identity> MappedFile::identityNow() const {
    if (!mapping_ || mapping_->fd < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(mapping_->fd, &status) != 0) return std::nullopt;
    return identityOf(status);
}

bool MappedFile::changed() const noexcept {
    if (!mapping_ || mapping_->guard == noGuard) return false;
    // A cut before the last page takes that page away: reading it faults, which marks the mapping.
    (void)*static_cast<const volatile char*>(&mapping_->bytes.back());
    return guards[mapping_->guard].hit.load(std::memory_order_acquire);
}

void MappedFile::check() const {
    if (!mapping_ || mapping_->guard == noGuard) return;
    struct stat status {};
    const bool shorter = ::fstat(mapping_->fd, &status) == 0 && static_cast<std::uintmax_t>(status.st_size) <
                                                                   static_cast<std::uintmax_t>(mapping_->bytes.size());
    if (changed() || shorter) throw FileError::changed(mapping_->path);
}

} // namespace veltrane
