// The listing: a header block, one numbered line for each chunk of source text, a trailer.
#include "listing/listing_writer.hpp"

#include "listing/listing_scan.hpp"

#include <cstring>

namespace {

constexpr char rule[] = "**************************************************";
static_assert(sizeof rule - 1 == 50, "the header rule is 50 asterisks");

// The length comes from strlen, so text must end in a NUL, which is not written itself.
void write_text(text_stream* listing, const char* text) {
    stream_write(listing, text, std::strlen(text));
}

void write_header(text_stream* listing, const char* source_name, const char* date_text) {
    write_text(listing, "\n");
    write_text(listing, rule);
    write_text(listing, "\nFILE:  ");
    write_text(listing, source_name);
    write_text(listing, "          ");
    write_text(listing, date_text);
    write_text(listing, "  \n");
    write_text(listing, rule);
    write_text(listing, "\n");
}

} // namespace

std::size_t format_line(const char* text, std::size_t size, char* line, std::size_t* chunk_size) {
    return chosen_scan_path().format_line(text, size, line, chunk_size);
}

std::int64_t write_listing(text_stream* source, text_stream* listing, const char* source_name,
                           const char* date_text) {
    // The path is taken once, so the lone CR scan and the lines come from the same one.
    const listing_scan_path& path = chosen_scan_path();
    // Set before list_lines takes the first text, so that it holds for the whole listing.
    stream_scan_lone_cr_with(source, path.has_lone_cr);
    write_header(listing, source_name, date_text);
    // A failed read or write ends this early too, and the count does not tell: the caller has to
    // ask the streams.
    std::int64_t count = path.list_lines(source, listing);
    stream_write(listing, "\n\x1A", 2);
    return count;
}
