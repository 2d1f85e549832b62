// What the end-to-end tests share: the fixture that runs each test in a folder of its own (and
// leaves out on DOS what DOS does not have), the texts that vorlist writes, and the helpers that
// look at what a run left.
#pragma once

#include "listing_texts.hpp"
#include "runner.hpp"
#include "test_support.hpp"

#include <ctime>
#include <string>

/// Each test in a fresh working directory; in DOSBox, the tests for what DOS does not have are
/// skipped, each with its reason.
class end_to_end : public temp_dir_test {
  protected:
    void SetUp() override;
};

/// On a FAT floppy image in DOSBox, for the guard's life: its root directory and space filled.
class on_fat_image {
  public:
    on_fat_image(int root_slots_free, long bytes_free);
    ~on_fat_image();
    on_fat_image(const on_fat_image&) = delete;
    on_fat_image& operator=(const on_fat_image&) = delete;

  private:
    dos_disk saved;
};

// The texts are inline, so that each is made before the tables of cases in the test files that
// use it, whatever order the files' variables are made in.

/// What vorlist writes to standard error first, and its usage.
inline const std::string banner = "list utility for VORL\nversion 1.0, 2026, the VORL tool set\n";

inline const std::string usage = "usage:\n"
                                 "vorlist file-name \n"
                                 "file-name is the full name of the VORL source file\n"
                                 "output file will have the same name with an extension of .lst\n"
                                 "the character '?' replaces non printable characters\n"
                                 "Tabs are expanded according to tab stops every 8th column\n"
                                 "\n";

/// The source that the faulty build lists, and its whole listing, of 14 March 1990, 9:25.
inline const std::string fault_source = "abc\ndefgh\nijklmnop\nqr\n";
inline const std::string fault_listing =
    header + "   1  abc\r\n   2  defgh\r\n   3  ijklmnop\r\n   4  qr\r\n" + trailer;

/// The fault seam's step of the listing's close where an old listing stands: one close comes
/// before it, that of the stamp's handle (DOS) or of the old listing's opening whose access
/// list and attributes pass on (POSIX); none on Windows.
inline const char* const listing_close_over_old = on_windows ? "close:1" : "close:2";

/// The names in the working directory, sorted, with a blank between them.
std::string names_here();

/// A source whose listing fills several of the streams' buffers, of 192 KiB: lines of
/// "line NNNNN\n", and their listing between header and trailer.
struct long_source {
    std::string source;
    std::string body;
};
long_source lines_past_several_buffers();

/// Checks a run that failed with the message after the banner, and wrote no report.
void expect_failure(const run_result& result, const std::string& message);

/// A directory part as this system's users type it: with '\' on DOS and Windows.
std::string in_folders(const std::string& name);

/// The listing of "x\n" from a source of 14 March 1990, 9:25 UTC, with the name its header shows.
std::string listing_of_x(const std::string& shown_name);

/// The listing of an empty T.SRC of 14 March 1990, 9:25 UTC, listed with TZ set to zone.
std::string listing_under_tz(const char* zone);

/// A source whose listing needs more than 100 KB.
std::string many_lines();
