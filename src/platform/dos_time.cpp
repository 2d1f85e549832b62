// Packing a broken-down local time into the DOS date and time words.
#include "platform/dos_time.hpp"

dos_stamp pack_dos_stamp(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980) {
        return pack_dos_stamp(1980, 1, 1, 0, 0, 0);
    }
    if (year > 2107) {
        return pack_dos_stamp(2107, 12, 31, 23, 59, 58);
    }
    // A leap second (60) would fit the field as 30, which no DOS stamp holds: it counts as the
    // minute's last two seconds.
    if (second > 59) {
        second = 59;
    }
    dos_stamp stamp{};
    stamp.time = static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
    stamp.date = static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
    return stamp;
}
