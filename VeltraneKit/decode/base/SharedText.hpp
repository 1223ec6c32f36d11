#pragma once

// An immutable text whose copies share one block of characters. Texts that a session's snapshots
// make again at every build over the same records (the plot points' names and legend keys, the
// timeline's rows, the story's lines) are copied at every step of the way to the screen; a
// std::string per copy made each of those copies an allocation, and the work of a build grew
// with the session's rows rather than with what changed. A copy here is a reference count step.
//
// It is a plain value: comparisons are by content (the same block compares equal without reading
// it), an empty text holds no block, and copies may be made and dropped on several threads at once,
// as a snapshot is read by views on other threads.

// std::strong_ordering comes with <string>: included by name, <compare> takes Qt's moc into the
// standard library's concepts, which it cannot parse, from the views' headers that reach this one.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace veltrane {

class SharedText {
public:
    SharedText() noexcept = default;
    // Implicit, so that a text is given wherever a string was.
    SharedText(std::string text)
        : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
    SharedText(std::string_view text) : SharedText(std::string(text)) {}
    SharedText(const char* text) : SharedText(std::string_view(text)) {}

    const std::string& str() const noexcept { return text_ ? *text_ : empty_(); }
    operator const std::string&() const noexcept { return str(); }
    operator std::string_view() const noexcept { return str(); }

    // A new block of the characters and `more`; copies made before keep theirs.
    SharedText& operator+=(std::string_view more) {
        if (more.empty()) return *this;
        std::string joined(str());
        joined.append(more);
        *this = SharedText(std::move(joined));
        return *this;
    }

    bool empty() const noexcept { return !text_; }
    std::size_t size() const noexcept { return text_ ? text_->size() : 0; }

    friend bool operator==(const SharedText& a, const SharedText& b) noexcept {
        return a.text_ == b.text_ || a.str() == b.str();
    }
    friend std::strong_ordering operator<=>(const SharedText& a, const SharedText& b) noexcept {
        if (a.text_ == b.text_) return std::strong_ordering::equal;
        return a.str() <=> b.str();
    }
    // Each of the other kinds compared directly: through a conversion, a std::string would have two
    // ways to be read (as a text and as a view) and the comparison would be ambiguous.
    friend bool operator==(const SharedText& a, std::string_view b) noexcept { return std::string_view(a) == b; }
    friend std::strong_ordering operator<=>(const SharedText& a, std::string_view b) noexcept {
        return std::string_view(a) <=> b;
    }
    friend bool operator==(const SharedText& a, const std::string& b) noexcept { return a.str() == b; }
    friend std::strong_ordering operator<=>(const SharedText& a, const std::string& b) noexcept {
        return a.str() <=> b;
    }
    friend bool operator==(const SharedText& a, const char* b) noexcept { return std::string_view(a) == b; }
    friend std::strong_ordering operator<=>(const SharedText& a, const char* b) noexcept {
        return std::string_view(a) <=> std::string_view(b);
    }

    friend std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.str(); }

private:
    static const std::string& empty_() noexcept {
        static const std::string none;
        return none;
    }

    std::shared_ptr<const std::string> text_; ///< null for the empty text
};

// The text of the run being read, made only when the run changes: the points of a line come a run
// at a time, and those of one run share its text. make() gives the text of the run.
class RunText {
public:
    template <class Make>
    const SharedText& operator()(std::int64_t run, Make make) {
        if (run_ != run) {
            run_ = run;
            text_ = make();
        }
        return text_;
    }

private:
    std::optional<std::int64_t> run_;
    SharedText text_;
};

} // namespace veltrane

// Hashed as its characters, so that it finds the same bucket as the equal string would.
template <>
struct std::hash<veltrane::SharedText> {
    std::size_t operator()(const veltrane::SharedText& text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};
