#include "overview/story/StoryBuilder.hpp"

#include "snapshot/MistEventKind.hpp"

#include "host/Notation.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace veltrane {

namespace {

using Severity = TimelineEntry::Severity;


StoryBuilder::Line markLine(const StoryInput& input) {
    StoryBuilder::Line line;
    line.text = input.entry->title;
    if (!input.entry->detail.empty()) line.note = input.entry->detail;
    line.inputs = {input};
    line.time = input.entry->time;
    return line;
}

} // namespace

bool StoryBuilder::isJoinStep(const Event::Kind& kind) {
    if (const auto* key = kind.as<Event::Kind::EapolKey>()) {
        const auto message = key->message;
        return message == EapolKeyMessage::m1 || message == EapolKeyMessage::m2 || message == EapolKeyMessage::m3 ||
               message == EapolKeyMessage::m4;
    }
    return kind.is<Event::Kind::Authentication>() || kind.is<Event::Kind::AssociationRequest>() ||
           kind.is<Event::Kind::AssociationResponse>() || kind.is<Event::Kind::EapRequest>() ||
           kind.is<Event::Kind::EapResponse>() || kind.is<Event::Kind::EapSuccess>() ||
           kind.is<Event::Kind::EapFailure>() || kind.is<Event::Kind::EapolStart>();
}

bool StoryBuilder::isDisconnect(const Event& event) {
    const auto& kind = event.kind;
    return kind.is<Event::Kind::Deauthentication>() || kind.is<Event::Kind::Disassociation>() ||
           kind.is<Event::Kind::EapolLogoff>() || kind.is<Event::Kind::EncryptedLogoff>();
}

bool StoryBuilder::isIgnored(const Event& event, const StoryContext& context) {
    if (event.fromClient || !isDisconnect(event)) return false;
    const auto* fact = context.disconnectEntry(event.time);
    return fact && fact->pmf && fact->endsConnection;
}

StoryBuilder::StoryBuilder(const StoryContext& context) : context_(context) {
    if (!context_.start) return;
    const auto& start = *context_.start;
    std::string note = context_.apNote(start.bssid, start.time);
    if (start.associated) note += ", Mist: associated " + Notation::duration(*start.associated) + " before";
    Phase phase = openPhase(Kind::connected, "While connected");
    phase.start = start.time;
    Line line;
    line.text = "Connected at the start";
    line.note = std::move(note);
    line.time = start.time;
    phase.marks = {std::move(line)};
    current_ = std::move(phase);
}

StoryBuilder::Phase StoryBuilder::openPhase(Kind kind, std::string title) {
    Phase phase;
    phase.kind = kind;
    phase.title = std::move(title);
    phase.marks = std::move(pendingMarks_);
    pendingMarks_.clear();
    return phase;
}

void StoryBuilder::append(StoryInput&& input) {
    if (current_) current_->inputs.push_back(std::move(input));
}

void StoryBuilder::add(StoryInput&& input) {
    const double t = input.entry->time;
    const auto& origin = input.origin;
    if (origin.is<StoryInput::Origin::Mark>()) {
        auto line = markLine(input);
        (current_ ? current_->marks : pendingMarks_).push_back(std::move(line));
        return;
    }
    if (origin.is<StoryInput::Origin::Roam>()) {
        if (!(current_ && current_->kind == Kind::joining)) settle(t);
        append(std::move(input));
        return;
    }
    if (input.mistEvent() && attachMistLogin(input)) return;
    const Event* found = input.event();
    if (!found) {
        settle(t);
        append(std::move(input));
        return;
    }
    const Event& event = *found;

    const auto join = event.fromClient ? context_.joins.find({event.frame, event.time}) : context_.joins.end();
    if (join != context_.joins.end() &&
        (join->second.request || join->second.refusal || (!join->second.done && !join->second.end))) {
        std::string title = joinTitle(join->second);
        closePhase();
        Phase phase = openPhase(Kind::joining, std::move(title));
        phase.join = join->second;
        current_ = std::move(phase);
    } else if (isJoinStep(event.kind)) {
        if (!current_) enterConnected();
    } else if (isDisconnect(event)) {
        if (isIgnored(event, context_)) {
            if (!current_ || joinIsOver(t)) enterConnected();
            append(std::move(input));
            return;
        }
        const bool inDisconnected = current_ && current_->kind == Kind::disconnected;
        bool partOfJoin = false;
        if (current_ && current_->join) {
            const auto& attempt = *current_->join;
            partOfJoin = !((attempt.done && t >= *attempt.done) || (attempt.end && t >= *attempt.end));
        }
        if (!inDisconnected && !partOfJoin) {
            // The Mist reports of this very disconnect move with it into the new phase.
            std::vector<StoryInput> taken;
            const bool hasFact = !event.fromClient && context_.disconnectEntry(event.time);
            if (current_ && !hasFact) {
                auto& inputs = current_->inputs;
                const auto keep = std::stable_partition(inputs.begin(), inputs.end(), [&](const StoryInput& other) {
                    const MistClientEvent* mist = other.mistEvent();
                    return !(mist && MistEventKind::sameDisconnect(*mist, event, other.entry->time));
                });
                taken.assign(std::make_move_iterator(keep), std::make_move_iterator(inputs.end()));
                inputs.erase(keep, inputs.end());
            }
            closePhase();
            Phase phase = openPhase(Kind::disconnected, "Disconnected");
            phase.inputs = std::move(taken);
            current_ = std::move(phase);
        }
    } else {
        settle(t);
    }

    if (event.fromClient && event.kind.is<Event::Kind::AssociationRequest>() && current_ &&
        current_->kind == Kind::joining) {
        const auto profile = context_.profiles.find(event.frame);
        current_->bssid = profile == context_.profiles.end() ? std::nullopt : std::optional(profile->second.bssid);
    }
    append(std::move(input));
}

void StoryBuilder::settle(double time) {
    if (!current_ || (current_->kind == Kind::joining && joinIsOver(time))) enterConnected();
}

void StoryBuilder::enterConnected() {
    std::optional<double> start;
    if (current_ && current_->kind == Kind::joining && current_->join) start = current_->join->done;
    closePhase();
    Phase phase = openPhase(Kind::connected, "While connected");
    phase.start = start;
    current_ = std::move(phase);
}

void StoryBuilder::closePhase() {
    if (current_ && (!current_->inputs.empty() || !current_->marks.empty())) phases_.push_back(std::move(*current_));
    current_.reset();
}

bool StoryBuilder::joinIsOver(double time) const {
    if (!current_ || current_->kind != Kind::joining || !current_->join) return false;
    const auto& join = *current_->join;
    if (join.done) return *join.done <= time;
    return join.end && *join.end <= time && (context_.roam(join) || !join.refusal);
}

bool StoryBuilder::attachMistLogin(const StoryInput& input) {
    const MistClientEvent* mist = input.mistEvent();
    // The time since the association first: most events have none, and the kind's look-up costs more.
    if (!mist || !mist->sinceAssociation || !MistEventKind::isConnectStep(*mist)) return false;
    const double t = input.entry->time;
    const double associated = t - *mist->sinceAssociation;
    const auto fits = [&](const Phase& phase) {
        if (phase.kind != Kind::joining || !phase.join) return false;
        const auto& join = *phase.join;
        const double end = join.done ? *join.done : join.end ? *join.end : join.last;
        return associated >= join.start - 1 && associated <= end + 1 && t <= end + 60;
    };
    if (current_ && fits(*current_)) {
        current_->inputs.push_back(input);
        return true;
    }
    for (auto it = phases_.rbegin(); it != phases_.rend(); ++it) {
        if (!fits(*it)) continue;
        it->inputs.push_back(input);
        return true;
    }
    return false;
}

std::string StoryBuilder::joinTitle(const ConnectionTracker::Join& join) const {
    if (context_.roam(join)) return "Moved";
    return join.connectedBefore ? "Reconnected" : "Connected";
}

std::vector<StoryPhase> StoryBuilder::finish() {
    if (!current_ && !pendingMarks_.empty()) current_ = openPhase(Kind::disconnected, "Not connected");
    closePhase();

    if (context_.connectedAtEnd && !phases_.empty()) {
        Phase* last = &phases_.back();
        bool goOn = last->kind == Kind::connected;
        if (last->kind == Kind::joining && last->join && last->join->done) {
            goOn = true;
            if (context_.finished) {
                Phase connected;
                connected.kind = Kind::connected;
                connected.title = "While connected";
                connected.start = last->join->done;
                phases_.push_back(std::move(connected));
                last = &phases_.back();
            }
        }
        if (goOn) {
            last->ongoing = true;
            if (context_.finished) {
                Line line;
                line.text = "Still connected at the end";
                line.note = context_.apNote(*context_.connectedAtEnd, std::nullopt);
                line.time = context_.end;
                last->marks.push_back(std::move(line));
            }
        }
    }

    std::vector<StoryPhase> out;
    std::int64_t lineCounter = 0;
    for (std::size_t i = 0; i < phases_.size(); ++i) {
        std::optional<double> next;
        if (i + 1 < phases_.size()) {
            const Phase& following = phases_[i + 1];
            next = following.start;
            for (const auto& input : following.inputs)
                if (!next || input.entry->time < *next) next = input.entry->time;
        }
        auto phase =
            makePhase(std::move(phases_[i]), static_cast<std::int64_t>(out.size()), next, lineCounter, context_);
        if (phase) out.push_back(std::move(*phase));
    }
    return out;
}

// ---- finishing a phase ----

std::optional<StoryPhase> StoryBuilder::makePhase(Phase phase, std::int64_t id, std::optional<double> next,
                                                  std::int64_t& lineCounter, const StoryContext& context) {
    // What the phase's own inputs and marks tell, before its lines take them over.
    StoryPhase out;
    out.id = id;
    out.title = phase.title;
    if (phase.kind == Kind::joining && phase.join && phase.join->refusal) {
        const StoryInput* lastRoam = nullptr;
        for (const auto& input : phase.inputs)
            if (input.origin.is<StoryInput::Origin::Roam>()) lastRoam = &input;
        if (!lastRoam)
            out.title = "Not connected";
        else if (lastRoam->origin.as<StoryInput::Origin::Roam>()->roam->outcome.kind == Roam::Outcome::Case::refused)
            out.title = "Roam refused";
    }
    std::optional<double> end;
    const auto later = [&](double time) {
        if (!end || time > *end) end = time;
    };
    for (const auto& input : phase.inputs) later(input.entry->time);
    for (const auto& mark : phase.marks)
        if (mark.time) later(*mark.time);

    std::vector<Line> lines =
        phase.kind == Kind::joining ? joiningLines(phase, context)
                                     : connectedLinesToFinish(std::move(phase.inputs), context);
    lines.insert(lines.end(), std::make_move_iterator(phase.marks.begin()), std::make_move_iterator(phase.marks.end()));
    if (lines.empty()) return std::nullopt;

    std::vector<std::pair<double, std::size_t>> order;
    order.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const std::optional<double> time = line.time ? line.time : earliestTime(line.inputs);
        order.emplace_back(time.value_or(0), i);
    }
    // Times come from stored files too: a time that is not a number sorts last rather than
    // breaking the order. A phase's lines mostly come in that order already (a long session's
    // thousands of Mist lines do): the sort, which would leave them as they are, is then skipped.
    const auto earlier = [](const auto& a, const auto& b) {
        if (std::isnan(a.first)) return false;
        return std::isnan(b.first) || a.first < b.first;
    };
    if (!std::is_sorted(order.begin(), order.end(), earlier)) std::stable_sort(order.begin(), order.end(), earlier);
    out.lines.reserve(order.size());
    for (const auto& [time, index] : order) out.lines.push_back(storyLine(time, std::move(lines[index]), lineCounter));

    out.start = out.lines.front().time;
    out.end = end.value_or(out.start);

    switch (phase.kind) {
    case Kind::connected:
        if (phase.start) out.start = std::min(out.start, *phase.start);
        if (phase.ongoing)
            out.end = std::max(out.end, context.end);
        else if (next)
            out.end = std::max(out.end, *next);
        out.connected = true;
        break;
    case Kind::disconnected:
        break;
    case Kind::joining:
        if (phase.ongoing) out.end = std::max(out.end, context.end);
        out.connected = phase.join && phase.join->done;
        break;
    }
    out.ongoing = phase.ongoing;
    return out;
}

std::optional<double> StoryBuilder::earliestTime(const std::vector<StoryInput>& inputs) {
    std::optional<double> time;
    for (const auto& input : inputs)
        if (!time || input.entry->time < *time) time = input.entry->time;
    return time;
}

StoryLine StoryBuilder::storyLine(double time, Line line, std::int64_t& lineCounter) {
    StoryLine out;
    out.id = lineCounter++;
    out.time = time;
    out.text = std::move(line.text);
    out.note = std::move(line.note);
    out.mist = line.mist;
    Severity highest = Severity::normal;
    bool any = false;
    out.entries.reserve(line.inputs.size() + (line.entry ? 1 : 0));
    if (line.entry) {
        out.entries.push_back(*line.entry);
        highest = line.severity;
        any = true;
    }
    for (const auto& input : line.inputs) {
        out.entries.push_back(input.entry->id);
        if (!any || rawValue(input.severity) > rawValue(highest)) highest = input.severity;
        any = true;
    }
    std::sort(out.entries.begin(), out.entries.end());
    // A successful line stays a success beside ordinary entries; a notice or failure among them
    // raises any line.
    if (line.severity == Severity::success && rawValue(highest) <= rawValue(Severity::normal))
        out.severity = Severity::success;
    else
        out.severity = rawValue(line.severity) >= rawValue(highest) ? line.severity : highest;
    return out;
}

} // namespace veltrane
