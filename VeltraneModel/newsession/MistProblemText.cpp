/*
 * Turns a failure into one sentence, with fixed wording for a missing or refused token and the
 * error's own text for the rest.
 */
#include "newsession/MistProblemText.hpp"

#include "mist/MistError.hpp"

namespace veltrane::newsession {

std::string mistProblemText(const std::exception& error) {
    const auto* mist = dynamic_cast<const MistError*>(&error);
    if (!mist) return std::string("Mist: ") + error.what();
    switch (mist->kind()) {
    case MistError::Kind::noToken:
        return "No Mist token. Add it in Settings.";
    case MistError::Kind::network:
        return "Mist not reachable: " + mist->text();
    case MistError::Kind::unauthorized:
        return "Mist refused the token.";
    default:
        return std::string("Mist: ") + mist->what();
    }
}

std::string mistProblemText(std::exception_ptr error) {
    try {
        // An exception pointer can only be inspected by rethrowing it. A null pointer must not be
        // rethrown, so it skips to the general sentence at the end, as does a failure of a foreign
        // type.
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return mistProblemText(caught);
    } catch (...) {
    }
    return "Mist: unknown error";
}

} // namespace veltrane::newsession
