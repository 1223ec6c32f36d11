#pragma once

// A Mist client that answers from recorded answers instead of the network: the answers of one
// recording key are handed out in order, the last one again once they run out.
//
// Threads: get() and requests() may be called from any thread; one lock guards what was served and
// asked, held for that bookkeeping only.

#include "mist/MistClient.hpp"
#include "mist/MistError.hpp"

#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace veltrane {

class ReplayMistClient final : public MistClient {
public:
    using Result = std::variant<MistJSON, MistError>;

    ReplayMistClient(std::string orgID, std::map<std::string, std::vector<Result>> responses);

    const std::string& orgID() const override { return orgID_; }
    // None: a replay spends no calls.
    std::shared_ptr<MistRateBudget> budget() const override { return nullptr; }
    // The next recorded result of the request's recording key: its answer, or its error thrown as it
    // was recorded. A key without answers throws MistError::notRecorded. Checks no stop request.
    MistJSON get(const MistRequest& request, std::stop_token stop = {}) const override;

    // Every request asked so far, recorded or not, in order.
    std::vector<MistRequest> requests() const;

private:
    std::string orgID_;
    std::map<std::string, std::vector<Result>> responses_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, std::size_t> served_;
    mutable std::vector<MistRequest> requests_;
};

} // namespace veltrane
