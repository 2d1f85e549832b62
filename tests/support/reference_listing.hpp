// A model of the listing, for the tests only: a plain loop over the bytes that follows the rules
// of the listing format one by one, sharing no code with vorlist.
#pragma once

#include <string>
#include <vector>

/// The formatted text of one chunk.
std::string reference_line(const std::string& chunk);

/// The numbered lines of a source with the given bytes, one for each chunk, each as it stands in
/// the listing file (its line end CR LF).
std::vector<std::string> reference_lines(const std::string& source);

/// The whole listing file of a source with the given bytes, name and date text.
std::string reference_listing(const std::string& source, const std::string& name,
                              const std::string& date);
