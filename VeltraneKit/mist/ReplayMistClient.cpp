/*
 * Logs a request and picks its next recorded result under the lock, then returns or throws that
 * result after releasing it.
 */
#include "mist/ReplayMistClient.hpp"

#include <algorithm>

namespace veltrane {

ReplayMistClient::ReplayMistClient(std::string orgID, std::map<std::string, std::vector<Result>> responses)
    : orgID_(std::move(orgID)), responses_(std::move(responses)) {}

MistJSON ReplayMistClient::get(const MistRequest& request, std::stop_token) const {
    const std::string key = request.recordingKey();
    const Result* result = nullptr;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        const auto found = responses_.find(key);
        if (found != responses_.end() && !found->second.empty()) {
            auto& count = served_[key];
            // With two results the indexes run 0, 1, 1: the third call has a count of 2, cut to 1.
            const std::size_t index = std::min(count, found->second.size() - 1);
            count = index + 1;
            result = &found->second[index];
        }
    }
    // `result` stays valid without the lock because `responses_` is not changed after
    // construction.
    if (!result) throw MistError::notRecorded(key);
    if (const auto* error = std::get_if<MistError>(result)) throw *error;
    return std::get<MistJSON>(*result);
}

std::vector<MistRequest> ReplayMistClient::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

} // namespace veltrane
