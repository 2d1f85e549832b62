// The command under test started from an argument list on the host, and the faulty build's
// settings, which it takes from the environment.
#include "runner.hpp"

#include "process.hpp"
#include "test_support.hpp"

#include <filesystem>

namespace fs = std::filesystem;

// Holds the settings that shape each run and starts the command under test with them. A call of
// run reads them afresh, then either passes the arguments to DOSBox or builds a host command line,
// and collects status and output. For the faulty build, run_faulty puts its steps into the
// environment around such a call. The settings are global, so a test that changes one must put it
// back.
std::string vorlist_path;
std::string faulty_path;
std::vector<std::string> run_prefix;
std::vector<std::string> emulator;
long long file_size_limit = -1;
std::string dos_build;
std::string dos_memory;
std::string dos_setup;
dos_disk disk{false, -1, -1};

bool on_dos() {
    return !dos_build.empty();
}

run_result run(const std::vector<std::string>& arguments, const std::string& redirect_out,
               const std::string& program) {
    if (on_dos()) {
        return run_in_dosbox(arguments, program == faulty_path ? "FAULTY.COM" : "VORLIST.COM",
                             redirect_out);
    }
    // Beside the test's directory, so that the directory holds only what vorlist made.
    std::string out_file = fs::current_path().string() + ".out";
    std::string err_file = fs::current_path().string() + ".err";
    // The first word is the program started: the prefix wraps the emulator, which wraps the
    // command.
    std::vector<std::string> command = run_prefix;
    command.insert(command.end(), emulator.begin(), emulator.end());
    command.push_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    child_setup setup{redirect_out.empty() ? out_file : redirect_out, err_file, file_size_limit};
    int status = run_program(command, setup);
    run_result result{status, read_file(out_file), read_file(err_file)};
    // With redirect_out given, no such file was made by this run; removing a missing file is no
    // error.
    fs::remove(out_file);
    fs::remove(err_file);
    return result;
}

// T.SRC must stand before the call. The steps are emptied afterwards so that none reaches a later
// run; VORLIST_PAUSE is left as it was.
run_result run_faulty(const char* fault, const char* short_io, const char* kill,
                      const char* signal) {
    set_env("VORLIST_FAULT", fault);
    set_env("VORLIST_SHORT", short_io);
    set_env("VORLIST_KILL", kill);
    set_env("VORLIST_SIGNAL", signal);
    run_result result = run({"T.SRC"}, "", faulty_path);
    set_env("VORLIST_FAULT", "");
    set_env("VORLIST_SHORT", "");
    set_env("VORLIST_KILL", "");
    set_env("VORLIST_SIGNAL", "");
    return result;
}

std::string console(const std::string& text) {
    return on_windows || on_dos() ? with_cr_lf(text) : text;
}
