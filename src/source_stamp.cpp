// The source file's last-change date and time, as the listing header shows it.
#include "source_stamp.hpp"

#include <cstdio>

namespace {

constexpr const char* month_names[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

} // namespace

stamp_result read_source_stamp(const char* source_name, dos_stamp* stamp) {
    handle_result opened = handle_open_read(source_name);
    if (opened.handle < 0) {
        return stamp_result{stamp_step::open, opened.failure};
    }
    file_failure failure = handle_get_stamp(opened.handle, stamp);
    if (failure != file_failure::none) {
        (void)handle_close(opened.handle); // the stamp's failure is the one to report
        return stamp_result{stamp_step::get_stamp, failure};
    }
    failure = handle_close(opened.handle);
    if (failure != file_failure::none) {
        return stamp_result{stamp_step::close, failure};
    }
    return stamp_result{stamp_step::none, file_failure::none};
}

stamp_result open_source(int directory, const char* source_name, source_opening* source) {
    source->handle = -1;
    if (directory == no_directory) {
        // A system that holds no directory runs one program at a time: nothing changes the
        // file between its two openings.
        source->mode = 0666;
        return read_source_stamp(source_name, &source->stamp);
    }
    handle_result opened = handle_open_read_in(directory, source_name);
    if (opened.handle < 0) {
        return stamp_result{stamp_step::open, opened.failure};
    }
    file_failure failure = handle_get_stamp(opened.handle, &source->stamp);
    if (failure == file_failure::none) {
        failure = handle_get_mode(opened.handle, &source->mode);
    }
    if (failure != file_failure::none) {
        (void)handle_close(opened.handle); // the stamp's failure is the one to report
        return stamp_result{stamp_step::get_stamp, failure};
    }
    source->handle = opened.handle;
    return stamp_result{stamp_step::none, file_failure::none};
}

void format_stamp(dos_stamp stamp, char* text, std::size_t size) {
    int year = ((stamp.date >> 9) & 0x7F) + 1980;
    int month = (stamp.date >> 5) & 0x0F;
    int day = stamp.date & 0x1F;
    int hour = (stamp.time >> 11) & 0x1F;
    int minute = (stamp.time >> 5) & 0x3F;
    // Hand-made words can hold months 0 and 13-15, which have no name.
    const char* month_name = month >= 1 && month <= 12 ? month_names[month - 1] : "???";
    // At most 19 characters, the longest stamp's ("31-???-2107   31:63"): never cut short.
    (void)std::snprintf(text, size, "%d-%s-%d   %d:%02d", day, month_name, year, hour, minute);
}
