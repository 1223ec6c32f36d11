/*
 * Passes the owner's calls on to the run control; no run state is changed here. Marks and the
 * wishes to detach or reattach are posted as messages for the loop, the rest goes through the
 * control's own calls.
 */
#include "live/runner/LiveSession.hpp"
#include "live/runner/LiveSessionMessage.hpp"
#include "live/runner/RunControl.hpp"

namespace veltrane {

using Message = LiveSession::Message;

void LiveSession::stop() const { control->stop(); }

void LiveSession::retarget(std::optional<RoamTarget> target) const { control->retarget(std::move(target)); }

void LiveSession::setLocation(std::optional<MistLocation> location) const {
    control->setLocation(std::move(location));
}

void LiveSession::addReferenceAddress(const MACAddress& address) const { control->addReferenceAddress(address); }

void LiveSession::mark(double time, std::optional<std::string> text) const {
    SessionMetadata::Mark mark;
    mark.time = time;
    mark.text = std::move(text);
    control->post(Message::Mark{std::move(mark)});
}

// The index counts from 0 in the order the loop took the marks; it ignores one that names none.
void LiveSession::markText(std::int64_t index, std::optional<std::string> text) const {
    control->post(Message::MarkText{index, std::move(text)});
}

void LiveSession::detach() const { control->post(Message::Detach{}); }

void LiveSession::reattach() const { control->post(Message::Reattach{}); }

} // namespace veltrane
