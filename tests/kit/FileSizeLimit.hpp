#pragma once

// A full disk in the middle of a write, without a disk: while the limit stands, no file of the
// process grows past `bytes` (RLIMIT_FSIZE). A write that crosses it puts what fits and stops
// short, and the next one fails with EFBIG ("File too large"), as a write that fills the disk
// stops short and the next fails with ENOSPC. The signal that the limit would raise is ignored
// meanwhile, so that the write reports the failure instead of ending the program.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <sys/resource.h>

namespace veltrane::testkit {

class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes) {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

} // namespace veltrane::testkit
