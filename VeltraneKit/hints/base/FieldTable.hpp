#pragma once

// One field table per record drives its equality, its JSON writing and its strict reading, so a
// field added to a record cannot be missed by one of the three.
//
// A record lists its fields once in an X-macro table X(type, name[, default]) and expands it with
// VELTRANE_FIELDS_MEMBERS (the members, in declaration order) and VELTRANE_FIELDS_VISIT (a static
// `eachField` that hands every (key, member pointer) pair to a visitor, stopping when it returns
// false). A member spelled with a trailing "_" (a C++ keyword such as `short`) keys without it.
//
// JSON rules: every required field is written, an absent optional (std::optional, an empty shared
// pointer) leaves its key out; doubles must be finite; sets and vectors are arrays; a map is an
// array alternating key and value; a box is its value alone; an enumeration with `enumTexts` is its
// text. Reading fails on the first bad field with an error naming its path, ignores unknown keys
// and treats a null optional as absent.

#include "elements/EquatableBox.hpp"
#include "hints/base/JSONPath.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#define VELTRANE_FIELDS_MEMBER(type, name, ...) type name{__VA_ARGS__};
#define VELTRANE_FIELDS_ENTRY(type, name, ...) visit(#name, &Self::name) &&
#define VELTRANE_FIELDS_MEMBERS(TABLE) TABLE(VELTRANE_FIELDS_MEMBER)
#define VELTRANE_FIELDS_VISIT(SELF, TABLE)                                                         \
    template <typename Visit>                                                                      \
    static bool eachField(Visit&& visit) {                                                         \
        using Self = SELF;                                                                         \
        return TABLE(VELTRANE_FIELDS_ENTRY) true;                                                  \
    }                                                                                              \
    friend bool operator==(const SELF& a, const SELF& b) { return ::veltrane::fields::equal(a, b); }

namespace veltrane::fields {

template <typename T> struct IsOptional : std::false_type {};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T> struct IsVector : std::false_type {};
template <typename T> struct IsVector<std::vector<T>> : std::true_type {};
template <typename T> struct IsSet : std::false_type {};
template <typename T> struct IsSet<std::set<T>> : std::true_type {};
template <typename T> struct IsMap : std::false_type {};
template <typename K, typename V> struct IsMap<std::map<K, V>> : std::true_type {};
template <typename T> struct IsShared : std::false_type {};
template <typename T> struct IsShared<std::shared_ptr<const T>> : std::true_type {};
template <typename T> struct IsBox : std::false_type {};
template <typename T> struct IsBox<std::shared_ptr<const EquatableBox<T>>> : std::true_type {};

template <typename T> struct IsEquatableBox : std::false_type {};
template <typename T> struct IsEquatableBox<EquatableBox<T>> : std::true_type {};

template <typename T>
concept Record = requires { T::eachField([](const char*, auto) { return true; }); };
template <typename T>
concept TextEnum = std::is_enum_v<T> && requires(T value) { enumTexts(value); };

// Whether a field of this type may be absent: it is then left out when writing and may be missing
// or null when reading.
template <typename T>
inline constexpr bool isAbsentable = IsOptional<T>::value || IsShared<T>::value;

inline std::string_view keyOf(const char* name) {
    std::string_view key(name);
    if (key.ends_with('_')) key.remove_suffix(1);
    return key;
}

// ---- equality ----

template <typename T>
bool fieldEqual(const T& a, const T& b) {
    if constexpr (IsBox<T>::value) {
        return boxedEqual(a, b);
    } else if constexpr (IsShared<T>::value) {
        // A shared object equals itself, else by content.
        if (!a || !b) return !a && !b;
        return a == b || *a == *b;
    } else {
        return a == b;
    }
}

// Field by field in declaration order, stopping at the first difference.
template <Record T>
bool equal(const T& a, const T& b) {
    return T::eachField([&](const char*, auto member) { return fieldEqual(a.*member, b.*member); });
}

// ---- writing ----

// The JSON of another subsystem's value may hold a double that is not finite, which the dump would
// turn into null without a word; refuse it like our own.
inline void refuseNonFinite(const nlohmann::json& j, std::string_view path) {
    if (j.is_number_float()) {
        jsonpath::finite(j.get<double>(), path);
    } else if (j.is_object()) {
        for (const auto& [key, item] : j.items()) refuseNonFinite(item, jsonpath::child(path, key));
    } else if (j.is_array()) {
        for (std::size_t index = 0; index < j.size(); ++index) refuseNonFinite(j[index], jsonpath::element(path, index));
    }
}

template <typename T>
nlohmann::json encode(const T& value, std::string_view path);

template <Record T>
nlohmann::json encodeRecord(const T& value, std::string_view path) {
    nlohmann::json j = nlohmann::json::object();
    T::eachField([&](const char* name, auto member) {
        const auto key = keyOf(name);
        const auto& field = value.*member;
        using Field = std::remove_cvref_t<decltype(field)>;
        if constexpr (isAbsentable<Field>) {
            if (field) j[std::string(key)] = encode(*field, jsonpath::child(path, key));
        } else {
            j[std::string(key)] = encode(field, jsonpath::child(path, key));
        }
        return true;
    });
    return j;
}

template <typename T>
nlohmann::json encode(const T& value, std::string_view path) {
    if constexpr (std::is_same_v<T, bool>) {
        return value;
    } else if constexpr (std::is_same_v<T, double>) {
        return jsonpath::finite(value, path);
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<std::int64_t>(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return value;
    } else if constexpr (TextEnum<T>) {
        for (const auto& [item, text] : enumTexts(value))
            if (item == value) return std::string(text);
        throw JSONEncodingError(fmt::format("{}: a value outside its enumeration", path));
    } else if constexpr (requires { value.encodeTo(path); }) {
        return value.encodeTo(path);
    } else if constexpr (Record<T>) {
        return encodeRecord(value, path);
    } else if constexpr (IsEquatableBox<T>::value) {
        return encode(value.value, path);
    } else if constexpr (IsVector<T>::value || IsSet<T>::value) {
        nlohmann::json j = nlohmann::json::array();
        std::size_t index = 0;
        for (const auto& item : value) j.push_back(encode(item, jsonpath::element(path, index++)));
        return j;
    } else if constexpr (IsMap<T>::value) {
        nlohmann::json j = nlohmann::json::array();
        std::size_t index = 0;
        for (const auto& [key, item] : value) {
            j.push_back(encode(key, jsonpath::element(path, index++)));
            j.push_back(encode(item, jsonpath::element(path, index++)));
        }
        return j;
    } else {
        nlohmann::json j;
        try {
            j = value;
        } catch (const JSONEncodingError& error) {
            throw JSONEncodingError(fmt::format("{}: {}", path, error.what()));
        }
        refuseNonFinite(j, path);
        return j;
    }
}

// ---- reading ----

template <typename T>
T decode(const nlohmann::json& j, std::string_view path);

template <Record T>
T decodeRecord(const nlohmann::json& j, std::string_view path) {
    jsonpath::object(j, path);
    T value{};
    T::eachField([&](const char* name, auto member) {
        const auto key = keyOf(name);
        auto& field = value.*member;
        using Field = std::remove_cvref_t<decltype(field)>;
        const auto where = jsonpath::child(path, key);
        if constexpr (isAbsentable<Field>) {
            const auto* item = jsonpath::optional(j, key);
            if (!item) {
                field = Field{};
            } else if constexpr (IsOptional<Field>::value) {
                field = decode<typename Field::value_type>(*item, where);
            } else {
                using Held = typename Field::element_type;
                field = std::make_shared<Held>(decode<std::remove_const_t<Held>>(*item, where));
            }
        } else {
            const auto& item = jsonpath::required(j, key, path);
            if (item.is_null()) jsonpath::fail(JSONDecodingError::Kind::typeMismatch, where, "a required value is null");
            field = decode<Field>(item, where);
        }
        return true;
    });
    if constexpr (requires { value.madeFromFields(); }) value.madeFromFields();
    return value;
}

template <typename T>
T decode(const nlohmann::json& j, std::string_view path) {
    if constexpr (std::is_same_v<T, bool>) {
        return jsonpath::boolean(j, path);
    } else if constexpr (std::is_same_v<T, double>) {
        return jsonpath::number(j, path);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return jsonpath::whole(j, path);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return jsonpath::text(j, path);
    } else if constexpr (TextEnum<T>) {
        const auto text = jsonpath::text(j, path);
        for (const auto& [item, stored] : enumTexts(T{}))
            if (stored == text) return item;
        jsonpath::fail(JSONDecodingError::Kind::dataCorrupted, path, fmt::format("unknown text \"{}\"", text));
    } else if constexpr (requires { T::decodeFrom(j, path); }) {
        return T::decodeFrom(j, path);
    } else if constexpr (Record<T>) {
        return decodeRecord<T>(j, path);
    } else if constexpr (IsEquatableBox<T>::value) {
        return T(decode<std::remove_cvref_t<decltype(std::declval<T>().value)>>(j, path));
    } else if constexpr (IsVector<T>::value || IsSet<T>::value) {
        if (!j.is_array()) jsonpath::fail(JSONDecodingError::Kind::typeMismatch, path, "expected an array");
        T result;
        std::size_t index = 0;
        for (const auto& item : j) {
            auto element = decode<typename T::value_type>(item, jsonpath::element(path, index++));
            if constexpr (IsSet<T>::value) result.insert(std::move(element));
            else result.push_back(std::move(element));
        }
        return result;
    } else if constexpr (IsMap<T>::value) {
        if (!j.is_array()) jsonpath::fail(JSONDecodingError::Kind::typeMismatch, path, "expected an array");
        if (j.size() % 2 != 0)
            jsonpath::fail(JSONDecodingError::Kind::dataCorrupted, path, "a keyed array of odd length");
        T result;
        for (std::size_t index = 0; index < j.size(); index += 2) {
            auto key = decode<typename T::key_type>(j[index], jsonpath::element(path, index));
            result.insert_or_assign(std::move(key),
                                    decode<typename T::mapped_type>(j[index + 1], jsonpath::element(path, index + 1)));
        }
        return result;
    } else {
        try {
            return j.get<T>();
        } catch (const JSONDecodingError& error) {
            jsonpath::fail(error.kind(), path, error.what());
        } catch (const nlohmann::json::exception& error) {
            jsonpath::fail(JSONDecodingError::Kind::typeMismatch, path, error.what());
        }
    }
}

} // namespace veltrane::fields
