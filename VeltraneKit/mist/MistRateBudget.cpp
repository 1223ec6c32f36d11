/*
 * Counts calls in a sliding window kept as a queue of call times. Each look at the count first
 * drops the expired times from the front, then either records a call or reports the wait. Callers
 * spend before a request and stretch their pace by the slowdown factor; budgets handed out per
 * token share one count across the process.
 */
#include "mist/MistRateBudget.hpp"

#include "capturefiles/CaptureFile.hpp"
#include "mist/MistError.hpp"

#include <openssl/sha.h>

#include <algorithm>
#include <map>
#include <span>
#include <stdexcept>
#include <string>

namespace veltrane {

MistRateBudget::MistRateBudget(int softLimit, int hardLimit, std::shared_ptr<const MacClock> clock)
    : softLimit_(softLimit), hardLimit_(hardLimit), clock_(std::move(clock)) {
    // A soft limit strictly below the hard one also keeps the divisor in slowdown above zero.
    if (!(0 < softLimit && softLimit < hardLimit && hardLimit <= 5000))
        throw std::invalid_argument("a Mist call budget needs 0 < soft limit < hard limit <= 5000");
    if (!clock_) throw std::invalid_argument("a Mist call budget needs a clock");
}

std::shared_ptr<MistRateBudget> MistRateBudget::shared(const MistToken& token) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(token.value.data()), token.value.size(), digest);
    const std::string key = hexString(std::span<const std::uint8_t>(digest, sizeof digest));

    static std::mutex registryMutex;
    static std::map<std::string, std::shared_ptr<MistRateBudget>> registry;
    std::lock_guard lock(registryMutex);
    auto& budget = registry[key];
    // A new key starts as a null pointer. Filling it under the lock gives two first callers the
    // same budget.
    if (!budget) budget = std::make_shared<MistRateBudget>(2500, 4000, std::make_shared<SystemClock>());
    return budget;
}

void MistRateBudget::prune(double now) const {
    while (!calls_.empty() && calls_.front() <= now - window) calls_.pop_front();
}

void MistRateBudget::spend() {
    const double now = clock_->now();
    double retryIn = 0;
    {
        std::lock_guard lock(mutex_);
        prune(now);
        if (static_cast<int>(calls_.size()) < hardLimit_) {
            calls_.push_back(now);
            return;
        }
        // The hard limit is above 0, so a full queue has a front. Oldest call at 100, now 3000:
        // the wait is 700 seconds.
        retryIn = std::max(0.0, calls_.front() + window - now);
    }
    throw MistError::budgetExhausted(retryIn);
}

int MistRateBudget::used() const {
    const double now = clock_->now();
    std::lock_guard lock(mutex_);
    prune(now);
    return static_cast<int>(calls_.size());
}

double MistRateBudget::slowdown() const {
    const int n = used();
    if (n <= softLimit_) return 1;
    // With limits 2500 and 4000, 3250 calls give 1 + 3 × 0.5 = 2.5.
    return 1 + 3 * std::min(1.0, double(n - softLimit_) / double(hardLimit_ - softLimit_));
}

} // namespace veltrane
