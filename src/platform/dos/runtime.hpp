// The little of a C library that vorlist needs on DOS, where there is none: pure functions,
// so that the tests can hold them to the host's own library. c_library.cpp gives them their C
// names on DOS.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace dos_runtime {

/// n / 10, with n % 10 in *remainder, in 32-bit steps: the compiler's 64-bit division is a
/// library call, and its library is not there.
std::uint64_t divide_by_ten(std::uint64_t n, unsigned* remainder);

/// vsnprintf for the conversions vorlist uses: %s, %.*s, %d, %lld, a width with the 0 flag
/// (%02d) and %%. Writes at most size bytes, the last a NUL; gives the length of the whole text.
std::size_t format_text(char* out, std::size_t size, const char* format, std::va_list args);

/// memchr, memcpy, memmove, memset, strlen, strcspn, strchr and strcmp.
const void* find_byte(const void* bytes, int byte, std::size_t size);
void* copy_bytes(void* to, const void* from, std::size_t size);
void* move_bytes(void* to, const void* from, std::size_t size);
void* fill_bytes(void* to, int byte, std::size_t size);
std::size_t text_length(const char* text);
std::size_t span_without(const char* text, const char* stops);
const char* find_char(const char* text, int c);
int compare_texts(const char* first, const char* second);

} // namespace dos_runtime
