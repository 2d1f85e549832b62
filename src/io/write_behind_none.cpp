// A build without threads (DOS, or one configured with VORLIST_THREADS=OFF): no writer is ever
// started, so the text streams write as they go.
#include "io/write_behind.hpp"

write_behind* write_behind_start(behind_write, void*, std::size_t) {
    return nullptr;
}

char* write_behind_hand(write_behind*, char* buffer, std::size_t) {
    return buffer;
}

bool write_behind_failed(const write_behind*) {
    return false;
}

int write_behind_finish(write_behind*) {
    return 0;
}
