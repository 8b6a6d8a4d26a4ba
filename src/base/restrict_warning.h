#pragma once

// g++ 12 at -O3 inlines std::string's insert and assign far enough to see a
// memcpy whose bounds it cannot prove, and warns -Wrestrict about an overlap that
// cannot happen: for a short literal put before a string ("'" + text) or assigned
// to one (GCC bugs 105329 and 105651). The code is right; these two macros
// silence that warning around the one function or statement that trips it, and
// under g++ 12 only, so that every other build still warns.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#define QUELT_RESTRICT_FALSE_POSITIVE_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define QUELT_RESTRICT_FALSE_POSITIVE_END _Pragma("GCC diagnostic pop")
#else
#define QUELT_RESTRICT_FALSE_POSITIVE_BEGIN
#define QUELT_RESTRICT_FALSE_POSITIVE_END
#endif
