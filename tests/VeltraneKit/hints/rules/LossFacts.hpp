/*
 * A chainable builder sets the HintFacts fields that the loss tests vary, and a few helpers take a
 * Check::Result apart. A test chains setters on a temporary LossFacts, passes it to a judge
 * through the implicit conversion, and reads the answer with finding, passed or untested. The
 * setters change the builder in place and the helpers hand out pointers into what they were given,
 * so lifetimes are the caller's concern.
 */
#pragma once

// Small builders of the facts the loss rules read, each field as the facts builders leave it, and
// the result helpers the loss rule tests share.

#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

namespace veltrane::testing {

inline constexpr double inf = std::numeric_limits<double>::infinity();
inline const double notANumber = std::numeric_limits<double>::quiet_NaN();

inline double justBelow(double x) { return std::nextafter(x, -inf); }

// Delivery successes with the capture's retry share of a complete capture, direction by direction.
struct LossFacts {
    HintFacts facts;

    // Returns a reference to the builder itself. Copy the end of a chain that starts from a
    // temporary, as "auto f = ..." does; a reference bound to it would dangle after the statement.
    LossFacts& down(double success) {
        facts.downlinkSuccess = success;
        return *this;
    }
    // The default share of 0.95 makes the capture complete enough for its retry figure to count.
    // Tests pass or set a lower share to make that figure unusable.
    LossFacts& downResent(double success, double retry, double captureShare = 0.95) {
        facts.downlinkSuccess = success;
        facts.downlinkRetryFraction = retry;
        facts.downlinkCaptureShare = captureShare;
        return *this;
    }
    LossFacts& up(double success) {
        facts.uplinkSuccess = success;
        return *this;
    }
    LossFacts& upResent(double success, double retry, double captureShare = 0.95) {
        facts.uplinkSuccess = success;
        facts.uplinkRetryFraction = retry;
        facts.uplinkCaptureShare = captureShare;
        return *this;
    }
    // client is the client's own success counted the way the other stations' is, which can differ
    // from the figure set by up.
    LossFacts& others(std::vector<double> successes, std::optional<double> client) {
        facts.others = HintFacts::Others(std::move(successes), 0, client);
        return *this;
    }
    LossFacts& radio(std::int64_t counted, std::vector<double> sentAgain, std::vector<double> snr = {}) {
        facts.radioClients = HintFacts::RadioClients(counted, counted, std::move(sentAgain), std::move(snr));
        return *this;
    }
    // A reference client on the client's AP with both directions measured on a complete capture.
    LossFacts& referenceBeside(double down, double up, std::optional<double> downRetry = std::nullopt,
                               std::optional<double> upRetry = std::nullopt) {
        // Both clients get the same serving address, which is what places the reference beside the
        // client. A test that wants it elsewhere overwrites the reference's copy afterwards.
        facts.serving = "02:00:00:00:00:01";
        HintFacts::Reference ref;
        ref.serving = facts.serving;
        ref.downlinkSuccess = down;
        ref.uplinkSuccess = up;
        ref.downlinkRetryFraction = downRetry;
        ref.downlinkCaptureShare = 0.95;
        ref.uplinkRetryFraction = upRetry;
        ref.uplinkCaptureShare = 0.95;
        facts.reference = ref;
        return *this;
    }
    LossFacts& usual(UsualLevel level) {
        facts.usualLevel = level;
        return *this;
    }
    // Lets a builder stand wherever a judge expects facts. The reference points into the builder
    // and lives no longer than it does.
    operator const HintFacts&() const { return facts; }
};

// Null for a pass or an untested result. The pointer leads into the result, so the result must
// outlive it.
inline const Hint* finding(const Check::Result& result) { return std::get_if<Hint>(&result); }
inline bool passed(const Check::Result& result) { return std::holds_alternative<Check::Passed>(result); }
inline std::string untested(const Check::Result& result) {
    const auto* u = std::get_if<Check::Untested>(&result);
    // A finding or a pass gives an empty string, so comparing with a reason also proves that the
    // result was untested.
    return u ? u->reason : "";
}
// Gives the first row with exactly this metric, or null. The pointer is valid only as long as the
// hint.
inline const Evidence* row(const Hint& hint, const std::string& metric) {
    for (const auto& e : hint.evidence)
        if (e.metric == metric) return &e;
    return nullptr;
}
inline std::vector<std::string> metrics(const Hint& hint) {
    std::vector<std::string> out;
    for (const auto& e : hint.evidence) out.push_back(e.metric);
    return out;
}

} // namespace veltrane::testing
