// The texts that the tests of the built command compare with: the stamp of the sources they
// make, and the listing's header, end and an old listing that stands before a run.
#pragma once

#include <ctime>
#include <string>

constexpr std::time_t march_14_1990 = 637406700; // 1990-03-14 09:25:00 UTC

// The texts are inline, so that each is made before the tables of cases in the test files that
// use it, whatever order the files' variables are made in.

/// The listing's header for T.SRC of 14 March 1990, 9:25, and its end.
inline const std::string header = "\r\n"
                                  "**************************************************\r\n"
                                  "FILE:  T.SRC          14-MAR-1990   9:25  \r\n"
                                  "**************************************************\r\n";

inline const std::string trailer = "\r\n\x1a";

/// A listing that stands before a run.
inline const std::string old_listing = "the last good listing\r\n\x1a";
