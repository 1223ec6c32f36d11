#pragma once

// The facts share their Mist view and never change it in place: a test that shapes one edits a
// copy of its own.

#include "hints/facts/HintFacts.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace veltrane::testing {

// The facts' view made theirs alone (an empty one when they had none), to change.
inline MistView& editMist(HintFacts& facts) {
    auto own = std::make_shared<MistView>(facts.mist ? *facts.mist : MistView{});
    facts.mist = own;
    return *own;
}

inline std::shared_ptr<const MistView> sharedMist(std::optional<MistView> view) {
    return view ? std::make_shared<const MistView>(std::move(*view)) : nullptr;
}

} // namespace veltrane::testing
