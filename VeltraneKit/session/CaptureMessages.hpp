#pragma once

// The capture status lines of one radio that were no start, statistics or end line: the last
// `kept` of them and a count of the earlier ones let go. A sensor that prints the same complaint
// forever would otherwise grow the session by each line and every snapshot by all of them; here
// the tail sits in two chunked lists whose chunks every copy shares, so a copy costs the same
// whatever was printed, and a line costs a bounded tail whatever the session's length.

#include "decode/base/ChunkedList.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

class CaptureMessages {
public:
    static constexpr std::size_t kept = 4096;

    void push_back(std::string text) {
        if (recent_.size() == kept) {
            // The older half falls out whole; the tail shown is read across both halves.
            older_ = std::move(recent_);
            recent_ = {};
        }
        recent_.push_back(std::move(text));
        ++total_;
    }

    // The messages kept, oldest first.
    std::size_t size() const { return static_cast<std::size_t>(total_ - dropped()); }
    bool empty() const { return total_ == 0; }
    const std::string& operator[](std::size_t index) const {
        const std::size_t fromOlder = size() - recent_.size();
        if (index < fromOlder) return older_[older_.size() - fromOlder + index];
        return recent_[index - fromOlder];
    }
    // The messages let go before the tail.
    std::int64_t dropped() const {
        const auto shown = static_cast<std::int64_t>(std::min(kept, older_.size() + recent_.size()));
        return total_ - shown;
    }
    // Every message ever given, kept or not.
    std::int64_t total() const { return total_; }

    // Whether two hold the same storage, as a copy does until either takes a line (for tests of the
    // sharing itself).
    bool sharesWith(const CaptureMessages& other) const { return recent_.sharesTailWith(other.recent_); }

    std::vector<std::string> toVector() const {
        std::vector<std::string> out;
        out.reserve(size());
        for (std::size_t i = 0; i < size(); ++i) out.push_back((*this)[i]);
        return out;
    }

    friend bool operator==(const CaptureMessages& a, const CaptureMessages& b) {
        if (a.total_ != b.total_ || a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

private:
    ChunkedList<std::string> older_; ///< the full half before `recent_`, or nothing
    ChunkedList<std::string> recent_; ///< never more than `kept`
    std::int64_t total_ = 0;
};

} // namespace veltrane
