// The command: its control flow, its one way to fail and every message it writes.
#include "driver.hpp"

#include "listing/listing_writer.hpp"
#include "platform/console.hpp"
#include "io/replace_file.hpp"
#include "platform/process.hpp"
#include "io/text_stream.hpp"
#include "source_stamp.hpp"
#include "version.hpp"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t name_max = 70;

// Writes text to standard error as it stands. Standard error is where failures are told, so a
// failure to write there has nowhere to go.
void tell(const char* text) {
    console_write(console_stream::error, text);
}

void write_banner(console_stream stream) {
    // In one piece: standard error is not buffered, so each piece is a write of its own.
    console_write(stream,
                  "list utility for VORL\nversion " VORLIST_VERSION ", 2026, the VORL tool set\n");
}

void write_usage(console_stream stream) {
    console_write(stream, "usage:\nvorlist file-name \n");
    console_write(stream, "file-name is the full name of the VORL source file\n");
    console_write(stream, "output file will have the same name with an extension of .lst\n");
    console_write(stream, "the character '?' replaces non printable characters\n");
    console_write(stream, "Tabs are expanded according to tab stops every 8th column\n");
}

// What the run is asked for: a listing, or, by a lone argument, the help or the version.
enum class request { listing, help, version };

request request_of(int argc, char** argv) {
    if (argc != 2) {
        return request::listing;
    }
    const char* system_switch = help_switch();
    if (std::strcmp(argv[1], "--help") == 0 ||
        (system_switch != nullptr && std::strcmp(argv[1], system_switch) == 0)) {
        return request::help;
    }
    return std::strcmp(argv[1], "--version") == 0 ? request::version : request::listing;
}

// Answers the help or the version on standard output, where the user asked to read it: the
// banner, and for the help the usage.
int answer(request asked) {
    write_banner(console_stream::output);
    if (asked == request::help) {
        write_usage(console_stream::output);
    }
    if (console_finish(console_stream::output) != file_failure::none) {
        fatal_exit("standard output write error\n");
    }
    return 0;
}

// Opens the source in directory and formats its stamp into date_text: the opening. The
// messages depend only on the step that failed, whatever its failure.
source_opening open_source_file(int directory, const char* source_name, char* date_text,
                                std::size_t size) {
    source_opening source{};
    switch (open_source(directory, source_name, &source).failed) {
    case stamp_step::none:
        break;
    case stamp_step::open:
        fatal_exit("input  file   error\n");
    case stamp_step::get_stamp:
        fatal_exit("input file error\n");
    case stamp_step::close:
        fatal_exit("input  file error");
    }
    format_stamp(source.stamp, date_text, size);
    return source;
}

// The source's text, from the opening that gave its stamp, or opened again by its name where
// the system holds no directory: null where it cannot be read.
text_stream* open_source_text(const source_opening& source, const char* source_name) {
    if (source.handle >= 0) {
        return stream_open_read_handle(source.handle);
    }
    return stream_open_read(source_name).stream;
}

// Whether name begins with a drive: a letter and ':'.
bool is_drive(const char* name) {
    char letter = static_cast<char>(name[0] | 0x20);
    return letter >= 'a' && letter <= 'z' && name[1] == ':';
}

// A system without the calls that the run needs (an old DOS) cannot list a file safely.
[[noreturn]] void refuse_system() {
    fatal_exit("incorrect DOS version\n");
}

} // namespace

void fatal_exit(const char* message) {
    tell(message);
    (void)console_finish(console_stream::error);
    std::exit(1);
}

void make_listing_name(const char* source_name, const char* separators, char* name,
                       std::size_t size) {
    // The directory part, to its last separator, is kept whole: a '.' in it belongs to a
    // folder's name, and the listing goes beside its source.
    std::size_t file_part = 0;
    for (std::size_t at = 0; source_name[at] != '\0'; ++at) {
        if (source_name[at] != ':' && std::strchr(separators, source_name[at]) != nullptr) {
            file_part = at + 1;
        }
    }
    // A ':' ends only a drive's letter: anywhere else it names a stream of a file (NTFS), and
    // the listing would go into the source itself.
    if (file_part == 0 && std::strchr(separators, ':') != nullptr && is_drive(source_name)) {
        file_part = 2;
    }
    std::size_t stem = file_part + std::strcspn(source_name + file_part, ".");
    // Never cut short: the buffers hold a name of name_max characters and more.
    (void)std::snprintf(name, size, "%.*s.lst", static_cast<int>(stem), source_name);
}

void make_shown_name(const char* name, char* shown, std::size_t size) {
    std::size_t at = 0;
    for (; name[at] != '\0' && at + 1 < size; ++at) {
        auto byte = static_cast<unsigned char>(name[at]);
        shown[at] = byte < 0x20 || byte == 0x7F ? '?' : name[at];
    }
    shown[at] = '\0';
}

int run_vorlist(int argc, char** argv) {
    if (argv == nullptr) {
        refuse_system();
    }
    process_on_missing_call(refuse_system);
    request asked = request_of(argc, argv);
    if (asked != request::listing) {
        return answer(asked);
    }
    write_banner(console_stream::error);
    if (argc != 2) {
        write_usage(console_stream::error);
        fatal_exit("\n");
    }

    // A longer name is refused rather than cut: the name cut short could be another file's.
    if (std::strlen(argv[1]) > name_max) {
        fatal_exit("input  file   error\n");
    }
    std::array<char, 80> source_name{};
    (void)std::snprintf(source_name.data(), source_name.size(), "%s", argv[1]);
    // The source's directory, opened once: the source is read there and its listing made there,
    // whatever happens to links and names on the way to it meanwhile. A directory that may be
    // searched but not read, where the system opens directories only to read them, is reached
    // by the names as they stand, as before it was held.
    handle_result directory = handle_open_directory(source_name.data());
    if (directory.failure == file_failure::permission) {
        directory.handle = no_directory;
    } else if (directory.failure != file_failure::none) {
        fatal_exit("input  file   error\n");
    }
    std::array<char, 30> date_text{};
    source_opening opened =
        open_source_file(directory.handle, source_name.data(), date_text.data(), date_text.size());

    text_stream* source = open_source_text(opened, source_name.data());
    if (source == nullptr) {
        fatal_exit("input file open error\n");
    }
    std::array<char, 80> listing_name{};
    make_listing_name(source_name.data(), path_separators(), listing_name.data(),
                      listing_name.size());
    // Creating the listing would empty the source and lose it.
    if (same_file(directory.handle, source_name.data(), listing_name.data())) {
        fatal_exit("output file is input file\n");
    }
    replacement output{};
    if (replace_begin(directory.handle, listing_name.data(), opened.mode, &output) != 0) {
        fatal_exit("output file open error\n");
    }
    text_stream* listing = stream_open_write(output.handle);
    if (listing == nullptr) {
        replace_abort(&output);
        fatal_exit("output file open error\n");
    }
    // A listing that takes the place of an old one is on its way to the disk by the time it
    // does: a file system may start writing out the whole new file in the replace, and wait
    // there. A listing where none stood is left to the system's own pace.
    if (output.replaces) {
        stream_start_writeback(listing);
    }
    // A new file has its disk space reserved ahead of the writes, so that the file system
    // allocates it in large ranges rather than write by write. A listing written in place (a
    // device, a pipe, a file of several names) is left as it is.
    if (output.new_name[0] != '\0') {
        stream_reserve_ahead(listing);
    }

    // The header and the report show the names with no control byte that a printer or a
    // terminal would act on; the files opened and made are the named ones.
    std::array<char, 80> shown_source{};
    make_shown_name(source_name.data(), shown_source.data(), shown_source.size());
    std::array<char, 80> shown_listing{};
    make_shown_name(listing_name.data(), shown_listing.data(), shown_listing.size());

    std::int64_t line_count = write_listing(source, listing, shown_source.data(), date_text.data());

    bool write_failed = stream_close(listing) != 0;
    bool read_failed = stream_failed(source);
    (void)stream_close(source); // nothing of a source is lost in closing it
    // A listing cut short by a failed read would look newer than its source, and whole: it
    // goes, as a failed write's does, and the old one stays.
    if (write_failed || read_failed) {
        replace_abort(&output);
        fatal_exit(write_failed ? "output file write error\n" : "input file read error\n");
    }
    if (replace_commit(&output) != 0) {
        fatal_exit("output file write error\n");
    }

    // Space for the widest count and the longest names: never cut short. A failure to write the
    // report is tested once, after both lines.
    std::array<char, 160> report{};
    (void)std::snprintf(report.data(), report.size(), "%" PRId64 " lines read from %s\n",
                        line_count, shown_source.data());
    console_write(console_stream::output, report.data());
    (void)std::snprintf(report.data(), report.size(), "output written to file %s\n",
                        shown_listing.data());
    console_write(console_stream::output, report.data());
    if (console_finish(console_stream::output) != file_failure::none) {
        fatal_exit("standard output write error\n");
    }
    return 0;
}
