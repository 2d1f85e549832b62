// Packing a broken-down local time into the DOS date and time words.
#pragma once

#include "platform/file_handle.hpp"

/// Packs a calendar time (full year, month 1-12) into the DOS words. A time before 1980 gives
/// 1980-01-01 00:00:00 and one after 2107 gives 2107-12-31 23:59:58, the limits of what the
/// words can hold.
dos_stamp pack_dos_stamp(int year, int month, int day, int hour, int minute, int second);
