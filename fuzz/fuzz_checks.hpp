// The checks the fuzz targets make of each input, kept apart so that the tests can replay the
// seed corpus through them with any compiler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// Formats the chunk at the start of the bytes and checks the line and the chunk's size: at
/// most 512 characters, only printable ones and LF, the same as the model's, and the same
/// whatever lies past the bytes. Gives "" when all holds, else what did not.
std::string check_format_line(const std::uint8_t* data, std::size_t size);

/// Lists the bytes after the first as a source, in memory, each read giving as many bytes as
/// the first byte says (0: as many as asked), and checks the listing against the model's.
/// Gives "" when all holds, else what did not.
std::string check_listing(const std::uint8_t* data, std::size_t size);
