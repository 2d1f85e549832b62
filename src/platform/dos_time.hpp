// Packing a broken-down local time into the DOS date and time words.
#pragma once

#include "platform/file_handle.hpp"

/// Packs a calendar time (month 1-12, full year); times before 1980 give 1980-01-01 00:00:00
/// and times after 2107 give 2107-12-31 23:59:58, the ends of what the words can hold.
dos_stamp pack_dos_stamp(int year, int month, int day, int hour, int minute, int second);
