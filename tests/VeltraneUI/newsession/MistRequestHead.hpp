#pragma once

// The path and the query of an HTTP request head as the local test server reads it, for the tests
// that answer Mist requests by path.

#include <string>

namespace veltrane::mistheadtest {

inline std::string targetOf(const std::string& head) {
    const auto start = head.find(' ');
    const auto end = head.find(' ', start + 1);
    return head.substr(start + 1, end - start - 1);
}

inline std::string pathOf(const std::string& head) {
    const auto target = targetOf(head);
    return target.substr(0, target.find('?'));
}

inline std::string queryOf(const std::string& head) {
    const auto target = targetOf(head);
    const auto mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

} // namespace veltrane::mistheadtest
