/*
 * Produces a verdict on a tshark in two stages and turns the recorded facts into texts. The cheap
 * first stage, done on each call, finds the executable and reads its version line; the second,
 * checkFields, lists fields and decodes the reference capture. Second-stage results are shared
 * through a process-wide map of futures, whose mutex guards lookup and insertion but is not held
 * while waiting. The text methods test the facts in the order the stages establish them, so the
 * earliest obstacle is the one reported.
 */
#include "decode/check/TsharkCheck.hpp"

#include "decode/TsharkLocation.hpp"
#include "decode/TsharkQueries.hpp"
#include "decode/check/DecodeComparison.hpp"
#include "host/IsolatedText.hpp"

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <system_error>
#include <thread>

namespace veltrane {

namespace fs = std::filesystem;

const TsharkCheck::Version TsharkCheck::minimum{4, 6, std::nullopt};

// Requires that the whole text is consumed and fits 64 bits; a longer run of digits gives no value
// instead of a wrapped one.
static std::optional<std::int64_t> decimal(const std::string& digits) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// "TShark (Wireshark) 4.6.1" gives 4, 6 and 1. A major or minor number that overflows voids the
// version, while such a patch is merely left absent.
std::optional<TsharkCheck::Version> TsharkCheck::Version::fromLine(std::string_view line) {
    static const std::regex pattern(R"(\(Wireshark\) (\d+)\.(\d+)(?:\.(\d+))?)");
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_search(line.begin(), line.end(), match, pattern)) return std::nullopt;
    const auto major = decimal(match[1].str());
    const auto minor = decimal(match[2].str());
    if (!major || !minor) return std::nullopt;
    Version version{*major, *minor, std::nullopt};
    if (match[3].matched) version.patch = decimal(match[3].str());
    return version;
}

std::string TsharkCheck::Version::description() const {
    if (patch) return fmt::format("{}.{}.{}", major, minor, *patch);
    return fmt::format("{}.{}", major, minor);
}

// Decides whether a version is below the minimum 4.6: 4.5.9 is less by its minor number, whereas
// 4.6.0 ties on all three and comes out unordered. A less-than test on an unordered pair is false,
// so 4.6.0 is accepted.
std::partial_ordering operator<=>(const TsharkCheck::Version& a, const TsharkCheck::Version& b) {
    if (const auto order = a.major <=> b.major; order != 0) return order;
    if (const auto order = a.minor <=> b.minor; order != 0) return order;
    const auto order = a.patch.value_or(0) <=> b.patch.value_or(0);
    if (order != 0) return order;
    // Equal counting an absent patch as 0, yet not equal: neither is smaller.
    return a == b ? std::partial_ordering::equivalent : std::partial_ordering::unordered;
}

std::optional<TsharkCheck::Version> TsharkCheck::version() const {
    if (!versionLine) return std::nullopt;
    return Version::fromLine(*versionLine);
}

static std::string tsharkName(const std::optional<TsharkCheck::Version>& version) {
    return version ? "tshark " + version->description() : std::string("tshark");
}

static std::string joinedTexts(const std::vector<std::string>& texts, std::string_view separator) {
    std::string result;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) result += separator;
        result += texts[i];
    }
    return result;
}

std::optional<std::string> TsharkCheck::installProblem() const {
    if (!path) return "The app's tshark is missing: install Veltrane again, or from the source run tools/tshark-bundle.";
    if (!versionLine) return fmt::format("tshark at {} did not run.", isolated(*path));
    const auto found = version();
    // A version line without a recognisable version is not rejected here; the later checks judge
    // that tshark by what it does.
    if (found && *found < minimum)
        return fmt::format("tshark {} is too old: the decoder needs {}.", found->description(), minimum.description());
    if (fieldCheckFailed) return fmt::format("{}: the field check failed: {}", tsharkName(found), *fieldCheckFailed);
    if (!missing.empty()) return fmt::format("{}: fields missing: {}.", tsharkName(found), joinedTexts(missing, ", "));
    return std::nullopt;
}

// The decode facts are consulted only after the install ones, since checkFields doesn't decode
// until the field listing has passed. Held-back output is reported ahead of differences when both
// were found.
std::optional<std::string> TsharkCheck::problem() const {
    if (auto install = installProblem()) return install;
    const auto name = tsharkName(version());
    if (decodeCheckFailed) return fmt::format("{}: the decode check failed: {}", name, *decodeCheckFailed);
    if (!heldBack.empty())
        return fmt::format("{} holds {} back while its input is open: a live session would wait.", name,
                           joinedTexts(heldBack, " and "));
    if (!differences.empty()) {
        const auto referenceVersion = reference ? Version::fromLine(*reference) : std::nullopt;
        const std::string referenceName =
            referenceVersion ? "tshark " + referenceVersion->description() : std::string("the reference");
        std::vector<std::string> shown;
        // At most three frames are spelled out: with five differences the text ends in "and 2
        // more".
        for (std::size_t i = 0; i < differences.size() && i < 3; ++i) shown.push_back(differences[i].description());
        std::string more;
        if (differences.size() > 3) more = fmt::format(" and {} more", differences.size() - 3);
        return fmt::format("{} decodes the reference capture otherwise than {}: {}{}.", name, referenceName,
                           joinedTexts(shown, ", "), more);
    }
    return std::nullopt;
}

std::string TsharkCheck::summary() const {
    if (auto found = problem()) return *found;
    const auto found = version();
    // A version line that names no version is tshark's own text, before words of ours.
    const std::string shown = found ? found->description() : versionLine ? isolated(*versionLine) : std::string("?");
    return fmt::format("tshark {} at {}", shown, path.value_or("?"));
}

// Part of the cache key, so that a replaced executable is checked anew. Half a second past
// 1700000000 becomes "1700000000.5".
std::string modificationStamp(const std::string& path) {
    std::error_code error;
    // Resolving links makes the stamp follow the real file, so it can change when a link is
    // pointed elsewhere.
    const auto target = fs::canonical(path, error);
    if (error) return "-";
    struct stat status {};
    if (::stat(target.c_str(), &status) != 0) return "-";
    const double seconds =
        static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
    char buffer[64];
    const auto [end, failure] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    if (failure != std::errc()) return "-";
    return std::string(buffer, end);
}

static bool isExecutableFile(const std::string& path) {
    std::error_code error;
    // Directories usually carry execute permission too, so the access test alone would accept
    // them.
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// The second stage: field listing, then the reference decode.
static TsharkCheck checkFields(TsharkCheck check, const std::optional<DecodeCheck::Reference>& given,
                               std::chrono::milliseconds patience) {
    std::optional<DecodeCheck::Reference> reference = given;
    std::optional<std::string> referenceFailure;
    if (!reference) {
        try {
            reference = DecodeCheck::Reference::fromResources();
        } catch (const std::exception& error) {
            // Kept for later: the field listing needs no reference, and its findings take
            // precedence over this failure.
            referenceFailure = error.what();
        }
    }
    try {
        check.missing = missingTsharkFields(*check.path);
    } catch (const std::exception& error) {
        check.fieldCheckFailed = error.what();
        return check;
    }
    // With fields missing the verdict is already settled, so no decode is started.
    if (!check.missing.empty()) return check;
    if (referenceFailure) {
        check.decodeCheckFailed = referenceFailure;
        return check;
    }
    // Set before the decode, so the reference's version is recorded even if the decode then fails.
    check.reference = reference->tshark;
    try {
        auto decoded = DecodeCheck::run(reference->pcap, *check.path, reference->expected, patience);
        check.differences = DecodeCheck::compare(reference->expected, decoded.output);
        check.heldBack = std::move(decoded.heldBack);
    } catch (const std::exception& error) {
        check.decodeCheckFailed = error.what();
    }
    return check;
}

namespace {

// The process-wide cache: one shared task per key, never released.
struct Checked {
    std::mutex mutex;
    std::map<std::string, std::shared_future<TsharkCheck>> checks;

    static Checked& shared() {
        // Allocated and never deleted, so a thread still using the cache while the process exits
        // doesn't meet a destroyed mutex.
        static Checked* const instance = new Checked;
        return *instance;
    }
};

} // namespace

TsharkCheck TsharkCheck::run(std::optional<std::string> path, std::optional<DecodeCheck::Reference> reference,
                             std::chrono::milliseconds patience) {
    if (path) {
        // The returned verdict has no path, so installProblem words it just as when no tshark was
        // located.
        if (!isExecutableFile(*path)) return {};
    } else {
        path = locateTshark();
        if (!path) return {};
    }

    TsharkCheck base;
    base.path = path;
    try {
        auto line = readTsharkVersion(*path);
        // The path is already set, so the verdict says that this tshark did not run.
        if (line.empty()) return base;
        base.versionLine = std::move(line);
    } catch (const std::exception&) {
        return base;
    }
    // Too old is a final answer, and cheap to find again, so it neither starts the second stage
    // nor enters the cache.
    if (const auto found = base.version(); found && *found < minimum) return base;

    // The parts that may change the outcome, separated by line breaks; "bundled" stands for the
    // module's own reference.
    const std::string key = fmt::format("{}\n{}\n{}\n{}", *path, *base.versionLine, modificationStamp(*path),
                                        reference ? reference->pcap.string() : std::string("bundled"));
    auto& cache = Checked::shared();
    std::shared_future<TsharkCheck> task;
    {
        // Lookup and insertion happen under one lock, so two callers with the same key can't both
        // start the work.
        std::lock_guard lock(cache.mutex);
        if (const auto found = cache.checks.find(key); found != cache.checks.end()) {
            task = found->second;
        } else {
            // Captured by value because the detached thread may outlive this call and its
            // arguments.
            std::packaged_task<TsharkCheck()> work(
                [base, reference, patience] { return checkFields(base, reference, patience); });
            auto started = work.get_future().share();
            try {
                // No caller owns the work: it finishes even when every caller has gone.
                std::thread(std::move(work)).detach();
                // Stored only once running: a task that never runs would poison the key for good.
                task = started;
                cache.checks.emplace(key, task);
            } catch (const std::system_error&) {
            }
        }
    }
    // No thread to be had: this caller checks on its own, and nothing is cached.
    if (!task.valid()) return checkFields(base, reference, patience);

    // Waits without the lock; holding it would block callers with other keys for the length of a
    // decode.
    TsharkCheck value = task.get();
    // Such failures may be passing ones, so the entry is dropped and the next call tries again.
    // Missing fields, differences and held-back output are findings and stay cached.
    if (value.fieldCheckFailed || value.decodeCheckFailed) {
        std::lock_guard lock(cache.mutex);
        const auto found = cache.checks.find(key);
        // Only this very task: a newer one stored meanwhile stays.
        if (found != cache.checks.end() && found->second.valid() && task.valid() &&
            &found->second.get() == &task.get())
            cache.checks.erase(found);
    }
    return value;
}

} // namespace veltrane
