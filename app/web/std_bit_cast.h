// Emscripten's C++ library predates std::bit_cast; its compiler has the
// builtin that the library's own bit_cast is made of. Included ahead of every
// source of the web build only, and only where the library lacks it.
#pragma once

#include <version>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
