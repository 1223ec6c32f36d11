/*
 * Holds a Mist answer as a tree of typed values and takes it from text to readings. decode feeds
 * the parser's events to TreeBuilder, which limits depth and estimated memory while the tree
 * grows. The lookups then read it leniently, giving none instead of throwing when a type does not
 * fit. redacted copies the tree with secret texts replaced, and the last two functions convert to
 * and from nlohmann's own value.
 */
#include "mist/MistJSON.hpp"

#include "host/Error.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cctype>
#include <cmath>

namespace veltrane {

// ---- decoding

// Builds the tree straight from the parser's events, so that an answer is held once, and refuses
// nesting beyond the depth the platform's decoder accepts: answers come from outside, and a tree a
// million arrays deep would overflow the stack of every recursive walk (the destructor included).
namespace {
// open_ and keys_ are parallel stacks with one entry for each container still open; keys_ holds
// the key last read in it. A handler that returns false stops the parser, and sax_parse then
// returns false.
class TreeBuilder {
public:
    static constexpr std::size_t maximumDepth = 512;

    explicit TreeBuilder(std::size_t budget) : budget_(budget) {}

    bool null() { return add(MistJSON(nullptr)); }
    bool boolean(bool value) { return add(MistJSON(value)); }
    // Numbers are held as double, so integers beyond 2^53 may lose their last digits:
    // 9007199254740993 becomes 9007199254740992.
    bool number_integer(std::int64_t value) { return add(MistJSON(static_cast<double>(value))); }
    bool number_unsigned(std::uint64_t value) { return add(MistJSON(static_cast<double>(value))); }
    bool number_float(double value, const std::string&) { return add(MistJSON(value)); }
    // The text is measured before it is moved; && guarantees that order.
    bool string(std::string& value) { return charge(heapOf(value)) && add(MistJSON(std::move(value))); }
    bool binary(std::vector<std::uint8_t>&) { return false; }
    bool start_object(std::size_t) { return open(MistJSON::Object{}); }
    bool key(std::string& key) {
        // Key events come only inside an object, so keys_ has an entry here.
        keys_.back() = std::move(key);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(MistJSON::Array{}); }
    bool end_array() { return close(); }
    // Returning false instead of throwing makes malformed text an ordinary failed decode.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    // Moves the tree out, so it is to be called once, after a successful parse.
    std::optional<MistJSON> result() { return std::move(root_); }
    bool overBudget() const { return overBudget_; }

private:
    using Container = std::variant<MistJSON::Array, MistJSON::Object>;

    // The costs of the budget (see MistJSON::decode): estimates of what the standard library holds,
    // not exact figures.
    static constexpr std::size_t slot = sizeof(MistJSON);
    static constexpr std::size_t memberNode = sizeof(MistJSON) + sizeof(std::string) + 32; // tree links
    static constexpr std::size_t record = 256;
    // Up to 15 characters are taken to fit inside the string object and cost nothing extra; 16
    // characters cost 17 bytes, the closing zero included.
    static std::size_t heapOf(const std::string& text) { return text.size() > 15 ? text.size() + 1 : 0; }

    // spent_ only grows: closing a container or replacing a member gives nothing back. Spending
    // exactly the budget is still allowed.
    bool charge(std::size_t bytes) {
        spent_ += bytes;
        if (spent_ <= budget_) return true;
        overBudget_ = true;
        return false;
    }

    bool open(Container container) {
        // The 513th nested container is refused. overBudget_ stays false, so decode reports this
        // like malformed text.
        if (open_.size() >= maximumDepth) return false;
        if (!charge(record)) return false;
        open_.push_back(std::move(container));
        // Arrays get an unused empty key too, which keeps both stacks the same height.
        keys_.emplace_back();
        return true;
    }
    // Both stacks are popped before add, so that add finds the parent on top. In {"a":[1]} keys_
    // is "a", "" while the array is open; at its end the "" goes and the array is stored under
    // "a".
    bool close() {
        Container done = std::move(open_.back());
        open_.pop_back();
        keys_.pop_back();
        return std::visit([this](auto& container) { return add(MistJSON(std::move(container))); }, done);
    }
    bool add(MistJSON value) {
        // With nothing open the value is the whole answer, which may be a bare number or text.
        if (open_.empty()) {
            root_ = std::move(value);
            return true;
        }
        if (auto* array = std::get_if<MistJSON::Array>(&open_.back())) {
            // Two slots for each element leave room for a vector whose capacity has grown to twice
            // its size.
            if (!charge(2 * slot)) return false;
            array->push_back(std::move(value));
            return true;
        }
        // A repeated key keeps its last value (and is charged again: a bound, not a count).
        if (!charge(memberNode + heapOf(keys_.back()))) return false;
        std::get<MistJSON::Object>(open_.back())[keys_.back()] = std::move(value);
        return true;
    }

    std::size_t budget_;
    std::size_t spent_ = 0;
    bool overBudget_ = false;
    std::vector<Container> open_;
    std::vector<std::string> keys_;
    std::optional<MistJSON> root_;
};
} // namespace

MistJSONDecoded MistJSON::decode(std::string_view text, std::size_t budget) {
    TreeBuilder builder(budget);
    bool ok = false;
    try {
        // The final true makes the parse strict: anything but white space after the value fails
        // it.
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
    } catch (const nlohmann::json::exception&) {
        return {};
    }
    // The flag separates an answer that was too large from one that was malformed or too deep.
    if (!ok) return {std::nullopt, builder.overBudget()};
    return {builder.result(), false};
}

std::optional<MistJSON> MistJSON::decode(std::string_view text) {
    // -1 converts to the largest size_t, which in effect lifts the budget; the depth limit still
    // holds.
    return decode(text, static_cast<std::size_t>(-1)).value;
}

// ---- lookups

const MistJSON* MistJSON::member(std::string_view key) const {
    const auto* object = std::get_if<Object>(&value_);
    if (!object) return nullptr;
    // Searching with a string_view needs a transparent comparator on Object, and spares building a
    // string for each lookup. The returned pointer leads into this tree and lives no longer than
    // the member.
    const auto found = object->find(key);
    return found == object->end() ? nullptr : &found->second;
}

const MistJSON& MistJSON::memberOrNull(std::string_view key) const {
    // One shared null that lives until the program ends, so the reference is valid for an absent
    // key too and lookups can be chained.
    static const MistJSON null;
    const auto* found = member(key);
    return found ? *found : null;
}

std::optional<std::string> MistJSON::stringValue() const {
    if (const auto* text = std::get_if<std::string>(&value_)) return *text;
    return std::nullopt;
}

const MistJSON::Array* MistJSON::arrayValue() const { return std::get_if<Array>(&value_); }

const MistJSON::Object* MistJSON::objectValue() const { return std::get_if<Object>(&value_); }

// The whole text as one decimal floating-point number, as the platform's number reading takes it:
// an optional sign, digits with an optional point and exponent. No white space, and nothing after
// the number. "nan", "inf" and "infinity" read too, and are left to doubleValue to refuse.
static std::optional<double> readDecimal(std::string_view text) {
    // from_chars takes a leading minus but no plus, so the plus is removed by hand. "+-5" has to
    // be refused here, since the rest would read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // "12 dBm" stops after 12 and is refused for what follows; "1e999" is refused as out of range.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> MistJSON::doubleValue() const {
    std::optional<double> number;
    if (const auto* value = std::get_if<double>(&value_)) number = *value;
    else if (const auto* text = std::get_if<std::string>(&value_)) number = readDecimal(*text);
    // A reading that is not finite is no reading: kept, it could never be written to mist.json.
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return number;
}

std::optional<std::int64_t> MistJSON::intValue() const {
    const auto number = doubleValue();
    if (!number || !std::isfinite(*number)) return std::nullopt;
    // Halves round away from zero: 2.5 gives 3 and -67.5 gives -68.
    const double rounded = std::round(*number);
    // Converting a double outside the 64-bit range is undefined: such a number has no integer.
    if (rounded < -0x1p63 || rounded >= 0x1p63) return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

// Texts are not read here, unlike in doubleValue: "true" and "1" both give none.
std::optional<bool> MistJSON::boolValue() const {
    if (const auto* flag = std::get_if<bool>(&value_)) return *flag;
    if (const auto* number = std::get_if<double>(&value_)) return *number != 0;
    return std::nullopt;
}

// A lone text counts as a list of one. Elements that are not texts are skipped, so the result can
// be shorter than the array, and it is empty for other kinds of value.
std::vector<std::string> MistJSON::stringList() const {
    if (const auto* text = std::get_if<std::string>(&value_)) return {*text};
    std::vector<std::string> texts;
    if (const auto* array = std::get_if<Array>(&value_))
        for (const auto& element : *array)
            if (const auto* text = std::get_if<std::string>(&element.value_)) texts.push_back(*text);
    return texts;
}

std::optional<MACAddress> MistJSON::macValue() const {
    if (const auto* text = std::get_if<std::string>(&value_)) return MACAddress::parseTyped(*text);
    return std::nullopt;
}

// ---- redaction

static bool isSecretKey(std::string_view key) {
    std::string lower(key);
    // tolower is undefined for negative values, which a plain char may hold for non-ASCII bytes;
    // hence the cast to unsigned char.
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The words match anywhere in the key, so "wlanPSK" and "token_count" both count as secret.
    for (const std::string_view word : {"psk", "secret", "password", "passphrase", "token"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// Every text blanked, the shape kept: a secret under a known key may itself be a list or object.
static MistJSON blanked(const MistJSON& value) {
    switch (value.kind()) {
    case MistJSON::Kind::string: return MistJSON("<redacted>");
    case MistJSON::Kind::array: {
        MistJSON::Array elements;
        for (const auto& element : *value.arrayValue()) elements.push_back(blanked(element));
        return MistJSON(std::move(elements));
    }
    case MistJSON::Kind::object: {
        MistJSON::Object members;
        for (const auto& [key, member] : *value.objectValue()) members.emplace(key, blanked(member));
        return MistJSON(std::move(members));
    }
    default: return value;
    }
}

MistJSON MistJSON::redacted() const {
    switch (kind()) {
    case Kind::string: {
        // Presigned download links carry a credential in their query.
        const auto& text = std::get<std::string>(value_);
        // The whole text is replaced, not just the query.
        if (text.find("X-Amz-Credential") != std::string::npos) return MistJSON("<redacted>");
        return *this;
    }
    case Kind::array: {
        Array elements;
        for (const auto& element : std::get<Array>(value_)) elements.push_back(element.redacted());
        return MistJSON(std::move(elements));
    }
    case Kind::object: {
        Object members;
        // A secret key hands its entire subtree to blanked, where inner keys no longer matter;
        // otherwise the search goes on below. {"psk":["a"],"name":"b"} becomes
        // {"psk":["<redacted>"],"name":"b"}.
        for (const auto& [key, member] : std::get<Object>(value_))
            members.emplace(key, isSecretKey(key) ? blanked(member) : member.redacted());
        return MistJSON(std::move(members));
    }
    default: return *this;
    }
}

// ---- coded form

void to_json(nlohmann::json& j, const MistJSON& value) {
    switch (value.kind()) {
    case MistJSON::Kind::boolean: j = *value.boolValue(); return;
    // Takes the held double directly: doubleValue gives none for a number that is not finite, and
    // dereferencing that would be undefined.
    case MistJSON::Kind::number: j = std::get<double>(value.value_); return;
    case MistJSON::Kind::string: j = *value.stringValue(); return;
    case MistJSON::Kind::array: {
        // Set before the loop so that an empty array is written as [] whatever j held before; the
        // object case does the same for {}.
        j = nlohmann::json::array();
        for (const auto& element : *value.arrayValue()) j.push_back(element);
        return;
    }
    case MistJSON::Kind::object: {
        j = nlohmann::json::object();
        for (const auto& [key, member] : *value.objectValue()) j[key] = member;
        return;
    }
    case MistJSON::Kind::null: j = nullptr; return;
    }
}

void from_json(const nlohmann::json& j, MistJSON& value) {
    switch (j.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: value = MistJSON(nullptr); return;
    case nlohmann::json::value_t::boolean: value = MistJSON(j.get<bool>()); return;
    // Integers become double here too, so a value read back compares like one that decode built.
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: value = MistJSON(j.get<double>()); return;
    case nlohmann::json::value_t::string: value = MistJSON(j.get<std::string>()); return;
    case nlohmann::json::value_t::array: {
        MistJSON::Array elements;
        elements.reserve(j.size());
        for (const auto& element : j) elements.push_back(element.get<MistJSON>());
        value = MistJSON(std::move(elements));
        return;
    }
    case nlohmann::json::value_t::object: {
        MistJSON::Object members;
        for (const auto& [key, member] : j.items()) members.emplace(key, member.get<MistJSON>());
        value = MistJSON(std::move(members));
        return;
    }
    // Binary has no counterpart in the tree, so it leaves the switch and reaches the throw.
    case nlohmann::json::value_t::binary: break;
    }
    throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "a Mist JSON value cannot hold binary data");
}

} // namespace veltrane
