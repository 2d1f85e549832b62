// The C library functions that vorlist calls, under their C names, for DOS, where there is no
// C library: the runtime's helpers, a heap that holds the two streams, and the process's end.
// The C headers are not included: their C++ overloads of the same names would stand in the way.
#include "platform/dos/int21.hpp"
#include "platform/dos/runtime.hpp"

#include <cstdarg>
#include <cstddef>

namespace {

// The heap: the two text streams, the source's and the listing's, and no more. Blocks are
// handed out one after the other and taken back from the last: the streams are closed in the
// order opposite to their opening.
constexpr std::size_t heap_size = VORLIST_DOS_HEAP;
constexpr int blocks_most = 4;
alignas(16) unsigned char heap[heap_size];
std::size_t heap_used = 0;
// Where each block still in use begins, the last handed out last.
std::size_t block_starts[blocks_most];
int block_count = 0;

} // namespace

extern "C" {

void* memchr(const void* bytes, int byte, std::size_t size) {
    return const_cast<void*>(dos_runtime::find_byte(bytes, byte, size));
}

void* memcpy(void* to, const void* from, std::size_t size) {
    return dos_runtime::copy_bytes(to, from, size);
}

void* memmove(void* to, const void* from, std::size_t size) {
    return dos_runtime::move_bytes(to, from, size);
}

void* memset(void* to, int byte, std::size_t size) {
    return dos_runtime::fill_bytes(to, byte, size);
}

std::size_t strlen(const char* text) {
    return dos_runtime::text_length(text);
}

std::size_t strcspn(const char* text, const char* stops) {
    return dos_runtime::span_without(text, stops);
}

char* strchr(const char* text, int c) {
    return const_cast<char*>(dos_runtime::find_char(text, c));
}

int strcmp(const char* first, const char* second) {
    return dos_runtime::compare_texts(first, second);
}

int vsnprintf(char* out, std::size_t size, const char* format, std::va_list args) {
    return static_cast<int>(dos_runtime::format_text(out, size, format, args));
}

int snprintf(char* out, std::size_t size, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    int length = vsnprintf(out, size, format, args);
    va_end(args);
    return length;
}

void* calloc(std::size_t count, std::size_t size) {
    std::size_t bytes = (count * size + 15) & ~std::size_t{15};
    if (size != 0 && bytes / size < count) {
        return nullptr;
    }
    if (bytes > heap_size - heap_used || block_count == blocks_most) {
        return nullptr;
    }
    std::size_t start = heap_used;
    block_starts[block_count++] = start;
    heap_used += bytes;
    return dos_runtime::fill_bytes(heap + start, 0, bytes);
}

// The C library's own signature, which cannot take a pointer to const.
// cppcheck-suppress constParameter
void free(void* block) {
    // Only the last block's space can be used again; the others' comes back when every block
    // after them has gone.
    if (block_count > 0 && block == heap + block_starts[block_count - 1]) {
        heap_used = block_starts[--block_count];
    }
}

[[noreturn]] void exit(int status) {
    // 4Ch: the end of the program, with its status for ERRORLEVEL. DOS closes every handle.
    // DOS 1 has no 4Ch and comes back: 20h ends the program there, without a status.
    dos_registers registers{static_cast<std::uint16_t>(0x4C00 | (status & 0xFF)), 0, 0, 0, 0, 0};
    (void)dos_call(&registers);
    for (;;) {
        asm volatile("int $0x20");
    }
}

} // extern "C"
