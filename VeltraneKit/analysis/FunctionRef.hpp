#pragma once

// A callable passed down for the length of one call, without the cost of std::function: one
// pointer to the callable and one to a function that calls it, never an allocation. It refers to
// the callable it was made from, which must outlive every call through it; it is never stored.
// Made from an empty std::function (or from nothing) it is empty, and tests false.

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

namespace veltrane {

template <class Signature>
class FunctionRef;

template <class R, class... Arguments>
class FunctionRef<R(Arguments...)> {
public:
    FunctionRef() = default;
    FunctionRef(std::nullptr_t) {} // NOLINT: converts like a null function
    FunctionRef(const std::function<R(Arguments...)>& function) // NOLINT: converts like a callable
        : callable_(function ? &function : nullptr), call_(function ? &invoke<std::function<R(Arguments...)>> : nullptr) {}
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
                 !std::is_same_v<std::remove_cvref_t<F>, std::function<R(Arguments...)>> &&
                 std::is_invocable_r_v<R, const F&, Arguments...>)
    FunctionRef(const F& callable) // NOLINT: converts like a callable
        : callable_(&callable), call_(&invoke<F>) {}

    explicit operator bool() const { return call_ != nullptr; }
    R operator()(Arguments... arguments) const { return call_(callable_, std::forward<Arguments>(arguments)...); }

private:
    template <class F>
    static R invoke(const void* callable, Arguments... arguments) {
        return (*static_cast<const F*>(callable))(std::forward<Arguments>(arguments)...);
    }

    const void* callable_ = nullptr;
    R (*call_)(const void*, Arguments...) = nullptr;
};

} // namespace veltrane
