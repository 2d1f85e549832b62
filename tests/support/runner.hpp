// The command under test, started from an argument list: on the host (through an emulator
// where one is set), or VORLIST.COM in DOSBox with the arguments typed into a batch file.
#pragma once

#include "cr_lf.hpp"
#include "fat_image.hpp"

#include <string>
#include <vector>

/// The built commands: vorlist and the faulty build that puts in failures on demand.
extern std::string vorlist_path;
extern std::string faulty_path;
/// Put before the command: a change of user ("setpriv" and its arguments), or nothing.
extern std::vector<std::string> run_prefix;
/// What runs the command in a cross build: the emulator and its arguments, or nothing.
extern std::vector<std::string> emulator;
/// The largest file that the command may write, in bytes, or -1 for no limit.
extern long long file_size_limit;
/// The DOS build folder whose VORLIST.COM runs in DOSBox, or "".
extern std::string dos_build;
/// The memory that the test loader leaves VORLIST.COM in DOSBox ("/40": 40 KB), or "" for all;
/// or "/N", its DOS without 5Bh.
extern std::string dos_memory;
/// A line of DOSBox's shell put before the run ("ver set 2 11"), or "".
extern std::string dos_setup;
/// Where DOSBox runs the DOS build.
extern dos_disk disk;

/// Whether the tests run on Windows.
#if defined(_WIN32)
constexpr bool on_windows = true;
#else
constexpr bool on_windows = false;
#endif

/// Whether the tests run VORLIST.COM in DOSBox.
bool on_dos();

struct run_result {
    int status;
    std::string out;
    std::string err;
};

/// Runs the program (vorlist where none is given) with the arguments, in the working directory:
/// its exit status (128 and the number of a signal that ended it), standard output and error.
/// Standard output goes to redirect_out where one is given (in DOSBox, a DOS redirection:
/// ">NAME" adds to NAME).
run_result run(const std::vector<std::string>& arguments, const std::string& redirect_out = "",
               const std::string& program = vorlist_path);

/// Runs VORLIST.COM or FAULTY.COM (program) in DOSBox, the arguments joined by blanks as they
/// are typed, the working directory as drive C:.
run_result run_in_dosbox(const std::vector<std::string>& arguments, const std::string& program,
                         const std::string& redirect_out);

/// Runs the faulty build on T.SRC with the faults set (VORLIST_FAULT, VORLIST_SHORT,
/// VORLIST_KILL and VORLIST_SIGNAL; "" for none), which hold for that run only.
run_result run_faulty(const char* fault, const char* short_io, const char* kill = "",
                      const char* signal = "");

/// Console text as the platform writes it: on Windows and DOS every LF reaches it as CR LF.
std::string console(const std::string& text);
