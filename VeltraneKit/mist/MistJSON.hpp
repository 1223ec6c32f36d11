#pragma once

// One answer of the Mist API as a small JSON tree, and the forgiving lookups every reader of an
// answer walks it with: a missing key or a value of the wrong kind gives none, never a failure, and
// numbers sent as text read as numbers.

#include "decode/base/MACAddress.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veltrane {

struct MistJSONDecoded;

class MistJSON {
public:
    enum class Kind { boolean, number, string, array, object, null };
    using Array = std::vector<MistJSON>;
    using Object = std::map<std::string, MistJSON, std::less<>>;

    MistJSON() = default; // null
    MistJSON(std::nullptr_t) {}
    MistJSON(bool value) : value_(value) {}
    MistJSON(double value) : value_(value) {}
    MistJSON(int value) : value_(static_cast<double>(value)) {}
    MistJSON(std::int64_t value) : value_(static_cast<double>(value)) {}
    MistJSON(std::string value) : value_(std::move(value)) {}
    MistJSON(const char* value) : value_(std::string(value)) {}
    MistJSON(Array value) : value_(std::move(value)) {}
    MistJSON(Object value) : value_(std::move(value)) {}

    // One JSON document, parsed; none when the text is not exactly one JSON value (trailing
    // bytes, invalid UTF-8, or nesting deeper than 512 levels).
    static std::optional<MistJSON> decode(std::string_view text);

    // decode within a memory budget: the tree's cost is counted as it is built (every value's
    // slot, twice over in an array, whose storage doubles as it grows; an object member's node and
    // key; the heap of a text; and for each array or object the few hundred bytes of a record a
    // reader may make of it), and the decoding stops once it passes `budget` bytes. A dense answer
    // ("[0,0,…]", "[{},{},…]") costs 50 to 120 times its size: its size alone bounds no tree.
    static MistJSONDecoded decode(std::string_view text, std::size_t budget);

    Kind kind() const { return static_cast<Kind>(value_.index()); }

    // The value under `key` when this is an object that has it; otherwise none (null pointer).
    const MistJSON* member(std::string_view key) const;
    // member, with a null value standing in for none, so that lookups chain: every lookup of null
    // gives none ("json.memberOrNull("rssi").doubleValue()").
    const MistJSON& memberOrNull(std::string_view key) const;
    std::optional<std::string> stringValue() const;
    const Array* arrayValue() const;
    const Object* objectValue() const;
    // A finite number, or a text that is all one decimal floating-point number ("1e3", "-61");
    // "nan", "inf", "infinity" and a number beyond the double range give none.
    std::optional<double> doubleValue() const;
    // doubleValue rounded half away from zero; none outside the 64-bit range.
    std::optional<std::int64_t> intValue() const;
    // A Boolean, or a number (true unless zero); a text gives none.
    std::optional<bool> boolValue() const;
    // The texts of an array (other elements skipped), a text as a list of one, else empty.
    std::vector<std::string> stringList() const;
    // A text read by MACAddress::parseTyped.
    std::optional<MACAddress> macValue() const;

    // A copy fit to show or log: texts holding "X-Amz-Credential" become "<redacted>", and under a
    // key that holds "psk", "secret", "password", "passphrase" or "token" (any case) every text at
    // any depth does; keys, shapes, numbers, truth values and nulls stay.
    MistJSON redacted() const;

    // Same kind and equal payload; numbers compare as doubles (a NaN equals nothing), objects as
    // maps whatever the order their keys came in.
    friend bool operator==(const MistJSON&, const MistJSON&) = default;
    // Writes a number as it is held, finite or not (doubleValue gives none for the latter).
    friend void to_json(nlohmann::json& j, const MistJSON& value);

private:
    // In the order of Kind.
    std::variant<bool, double, std::string, Array, Object, std::nullptr_t> value_{nullptr};
};

// What MistJSON::decode within a budget gives.
struct MistJSONDecoded {
    std::optional<MistJSON> value; ///< none: not JSON, or over the budget
    bool overBudget = false;
};

// The plain JSON value it stands for; decoding fails only on a binary value.
void to_json(nlohmann::json& j, const MistJSON& value);
void from_json(const nlohmann::json& j, MistJSON& value);

} // namespace veltrane
