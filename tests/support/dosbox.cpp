// VORLIST.COM or FAULTY.COM run in DOSBox. A DOS program gets its command line as text: the
// arguments are joined by blanks, as a user types them, into the batch file that runs it.
#include "runner.hpp"

#include "process.hpp"
#include "test_support.hpp"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

// The working directory is drive C:; the programs, the batch file and what the run leaves stand
// in a folder beside it, drive D:. Standard error comes through ERR2.COM, the exit status
// through ERRORLEVEL; the faulty build's variables, where set here, are set there. Standard
// output goes to redirect_out where one is given, a DOS name (">NAME" adds to it).
run_result run_in_dosbox(const std::vector<std::string>& arguments, const std::string& program,
                         const std::string& redirect_out) {
    fs::path here = fs::current_path();
    fs::path tools = here.string() + ".dos";
    fs::remove_all(tools);
    fs::create_directories(tools);
    fs::copy_file(fs::path(dos_build) / "VORLIST.COM", tools / "VORLIST.COM");
    for (const char* tool : {"ERR2.COM", "FAULTY.COM"}) {
        fs::copy_file(fs::path(dos_build) / "tests" / "dos" / tool, tools / tool);
    }
    std::string variables;
    for (const char* name : {"VORLIST_FAULT", "VORLIST_SHORT", "VORLIST_SIGNAL", "VORLIST_PAUSE"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            variables += std::string("set ") + name + "=" + value + "\n";
        }
    }
    std::string typed;
    for (const std::string& argument : arguments) {
        typed += (typed.empty() ? "" : " ") + argument;
    }
    write_file((tools / "RUN.BAT").string(),
               with_cr_lf("@echo off\n" + variables + (dos_setup.empty() ? "" : dos_setup + "\n") +
                          "D:\\ERR2.COM D:\\ERR.TXT " + dos_memory + " D:\\" + program + " " +
                          typed + " >" + (redirect_out.empty() ? "D:\\OUT.TXT" : redirect_out) +
                          "\n"
                          "if errorlevel 2 goto other\n"
                          "if errorlevel 1 goto one\n"
                          "echo s0>D:\\STATUS.TXT\n"
                          "goto end\n"
                          ":one\n"
                          "echo s1>D:\\STATUS.TXT\n"
                          "goto end\n"
                          ":other\n"
                          "echo s2>D:\\STATUS.TXT\n"
                          ":end\n"
                          "exit\n"));
    fs::path image = tools / "DISK.IMG";
    if (disk.image) {
        make_image(here, image, disk);
    }
    // Real-mode programs run slowly at DOSBox's usual speed: as fast as it can.
    write_file((tools / "dosbox.conf").string(),
               "[cpu]\ncycles=max\n[autoexec]\n" +
                   (disk.image ? "imgmount c \"" + image.string() + "\" -t floppy\n"
                               : "mount c \"" + here.string() + "\"\n") +
                   "mount d \"" + tools.string() + "\"\nc:\ncall d:\\run.bat\nexit\n");
    // DOSBox as another user (run_prefix) writes what the run leaves as that user.
    fs::permissions(tools, fs::perms::all);
    set_env("SDL_VIDEODRIVER", "dummy");
    set_env("SDL_AUDIODRIVER", "dummy");
    std::vector<std::string> command = {"timeout", "300"};
    command.insert(command.end(), run_prefix.begin(), run_prefix.end());
    command.insert(command.end(), {"dosbox", "-conf", (tools / "dosbox.conf").string()});
    const std::string log = (tools / "dosbox.log").string();
    int finished = run_program(command, child_setup{log, log, -1});
    set_env("SDL_VIDEODRIVER", "");
    set_env("SDL_AUDIODRIVER", "");
    std::string status = read_file((tools / "STATUS.TXT").string());
    run_result result{
        finished == 0 && status.size() >= 2 && status[0] == 's' ? status[1] - '0' : -1,
        read_file((tools / "OUT.TXT").string()), read_file((tools / "ERR.TXT").string())};
    if (disk.image) {
        unpack_image(image, here);
    }
    fs::remove_all(tools);
    // DOS keeps names in capitals: a listing it made, T.LST, gets the name the report gives,
    // T.lst, as the tests know it.
    std::vector<fs::path> listings;
    for (const auto& entry : fs::recursive_directory_iterator(here)) {
        std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".LST") == 0) {
            listings.push_back(entry.path());
        }
    }
    for (const fs::path& listing : listings) {
        std::string name = listing.filename().string();
        fs::rename(listing, listing.parent_path() / (name.substr(0, name.size() - 4) + ".lst"));
    }
    return result;
}
