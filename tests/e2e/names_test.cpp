// Source names as users give them: beyond ASCII, like the options, through folders, at the
// longest allowed and past it, with control bytes; and names that are no source, or the
// listing's own.
#include "fixture.hpp"

#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST_F(end_to_end, a_name_beyond_ascii_opens_its_file) {
    const std::string name = "\xc3\x84rger.src"; // "Ärger.src" in UTF-8
    write_file(name, "x\n");
    set_mtime(name, march_14_1990);
    run_result result = run({name});
    ASSERT_EQ(result.status, 0);
    EXPECT_TRUE(same_bytes("\r\n**************************************************\r\n"
                           "FILE:  \xc3\x84rger.src          14-MAR-1990   9:25  \r\n"
                           "**************************************************\r\n"
                           "   1  x\r\n\r\n\x1a",
                           read_file("\xc3\x84rger.lst")));
    EXPECT_TRUE(same_bytes(console("1 lines read from \xc3\x84rger.src\n"
                                   "output written to file \xc3\x84rger.lst\n"),
                           result.out));
}

// A file named like the options is listed as any other, by a name that is not the option.
TEST_F(end_to_end, files_named_like_the_options_are_listed) {
    fs::create_directory("SUB");
    write_file("--help", "x\n");
    set_mtime("--help", march_14_1990);
    write_file("SUB/--help", "x\n");
    set_mtime("SUB/--help", march_14_1990);
    struct row {
        const char* arguments;
        const char* listing;
        const char* listing_on_dos; // DOS makes its names in capitals
    };
    for (const row& each : {row{"./--help", "./--help.lst", "--HELP.lst"},
                            row{"SUB/--help", "SUB/--help.lst", "SUB/--HELP.lst"}}) {
        run_result result = run({each.arguments});
        EXPECT_EQ(result.status, 0) << each.arguments;
        EXPECT_TRUE(same_bytes(console(std::string("1 lines read from ") + each.arguments +
                                       "\noutput written to file " + each.listing + "\n"),
                               result.out));
        EXPECT_TRUE(same_bytes(console(banner), result.err)) << each.arguments;
        EXPECT_TRUE(same_bytes("\r\n**************************************************\r\n"
                               "FILE:  " +
                                   std::string(each.arguments) +
                                   "          14-MAR-1990   9:25  \r\n"
                                   "**************************************************\r\n"
                                   "   1  x\r\n\r\n\x1a",
                               read_file(on_dos() ? each.listing_on_dos : each.listing)))
            << each.arguments;
    }
}

TEST_F(end_to_end, a_listing_goes_beside_its_source_through_dotted_directories) {
    fs::create_directories("LIB.V2/SUB.D");
    write_file("LIB.V2/SUB.D/T.SRC", "x\n");
    set_mtime("LIB.V2/SUB.D/T.SRC", march_14_1990);
    const std::string name = in_folders("LIB.V2/SUB.D/T.SRC");
    run_result result = run({name});
    ASSERT_EQ(result.status, 0);
    EXPECT_TRUE(same_bytes(listing_of_x(name), read_file("LIB.V2/SUB.D/T.lst")));
    EXPECT_TRUE(same_bytes(console("1 lines read from " + name + "\noutput written to file " +
                                   in_folders("LIB.V2/SUB.D/T.lst") + "\n"),
                           result.out));
    // Nothing beside the folders: no LIB.lst, no .lst.
    EXPECT_EQ(names_here(), "LIB.V2");
    fs::current_path("LIB.V2");
    EXPECT_EQ(names_here(), "SUB.D");
    fs::current_path("..");
}

// As `find . -name '*.SRC' -exec vorlist {} \;` runs it: each listing in its source's folder.
TEST_F(end_to_end, sources_found_in_several_folders_get_a_listing_each) {
    const char* const sources[] = {"./LIB/A.SRC", "./SRC/B.SRC", "./C.SRC"};
    for (const char* source : sources) {
        fs::create_directories(fs::path(source).parent_path());
        write_file(source, "x\n");
        set_mtime(source, march_14_1990);
    }
    for (const char* source : sources) {
        run_result result = run({in_folders(source)});
        EXPECT_EQ(result.status, 0) << source;
    }
    for (const char* source : sources) {
        std::string listing = std::string(source, std::strlen(source) - 4) + ".lst";
        EXPECT_TRUE(same_bytes(listing_of_x(in_folders(source)), read_file(listing)));
    }
    EXPECT_EQ(names_here(), "C.SRC C.lst LIB SRC");
}

// A name of 70 bytes and one of 71, made of folders of 8.3 names on DOS. The longer one's
// first 70 bytes name a file too, which it must not list.
struct long_names {
    std::string folders; // made beforehand, "" for none
    std::string of_70;
    std::string of_71;
};

long_names long_names_here() {
    if (on_dos()) {
        std::string folders = "ABCDEFGH.IJK/ABCDEFGH.IJK/ABCDEFGH.IJK/ABCDEFGH.IJK/ABCDEFGH";
        return {folders, folders + "/ABCDE.SRC", folders + "/ABCDEF.SRC"};
    }
    return {"", std::string(66, 'N') + ".SRC", std::string(67, 'N') + ".SRC"};
}

TEST_F(end_to_end, a_name_of_70_bytes_is_listed) {
    long_names names = long_names_here();
    ASSERT_EQ(names.of_70.size(), 70u);
    if (!names.folders.empty()) {
        fs::create_directories(names.folders);
    }
    write_file(names.of_70, "x\n");
    set_mtime(names.of_70, march_14_1990);
    const std::string name = in_folders(names.of_70);
    run_result result = run({name});
    ASSERT_EQ(result.status, 0);
    std::string listing = names.of_70.substr(0, 66) + ".lst";
    EXPECT_TRUE(same_bytes(listing_of_x(name), read_file(listing)));
    EXPECT_TRUE(same_bytes(console("1 lines read from " + name + "\noutput written to file " +
                                   in_folders(listing) + "\n"),
                           result.out));
}

TEST_F(end_to_end, a_name_past_70_bytes_is_refused_before_anything_is_opened) {
    long_names names = long_names_here();
    ASSERT_EQ(names.of_71.size(), 71u);
    if (!names.folders.empty()) {
        fs::create_directories(names.folders);
    }
    const std::string cut = names.of_71.substr(0, 70);
    for (const std::string& source : {names.of_71, cut}) {
        write_file(source, "x\n");
    }
    const std::string before = names_here();
    expect_failure(run({in_folders(names.of_71)}), "input  file   error\n");
    EXPECT_EQ(names_here(), before);
    for (const std::string& source : {names.of_71, cut}) {
        EXPECT_TRUE(same_bytes("x\n", read_file(source)));
    }
    EXPECT_FALSE(file_exists(cut + ".lst"));
    EXPECT_FALSE(file_exists(names.of_71.substr(0, 67) + ".lst"));
}

// Names on Windows and DOS hold no byte below 0x20; DEL stands for those there.
bool names_take_control_bytes() {
    return !on_windows && !on_dos();
}

// What a terminal or a printer would act on shows as '?', in the header and in the report;
// the files are the ones named.
TEST_F(end_to_end, control_bytes_of_a_name_show_as_question_marks) {
    const std::string name = names_take_control_bytes() ? "e\x1b[2J\x7f.src" : "E\x7f.SRC";
    const std::string shown = names_take_control_bytes() ? "e?[2J?.src" : "E?.SRC";
    write_file(name, "x\n");
    set_mtime(name, march_14_1990);
    run_result result = run({name});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string listing = name.substr(0, name.size() - 4) + ".lst";
    EXPECT_TRUE(same_bytes(listing_of_x(shown), read_file(listing)));
    EXPECT_TRUE(same_bytes(console("1 lines read from " + shown + "\noutput written to file " +
                                   shown.substr(0, shown.size() - 4) + ".lst\n"),
                           result.out));
    EXPECT_TRUE(same_bytes(console(banner), result.err));
}

TEST_F(end_to_end, a_missing_source_creates_nothing) {
    expect_failure(run({"NONE.SRC"}), "input  file   error\n");
    EXPECT_TRUE(fs::is_empty("."));
}

TEST_F(end_to_end, a_directory_is_no_source) {
    fs::create_directory("DIR.SRC");
    expect_failure(run({"DIR.SRC"}), "input  file   error\n");
    EXPECT_FALSE(file_exists("DIR.lst"));
}

TEST_F(end_to_end, a_directory_in_the_listing_place_cannot_be_opened) {
    write_file("T.SRC", "x\n");
    fs::create_directory("T.lst");
    expect_failure(run({"T.SRC"}), "output file open error\n");
    EXPECT_TRUE(fs::is_directory("T.lst"));
}

TEST_F(end_to_end, a_source_named_lst_is_never_overwritten) {
    write_file("T.lst", "keep me\n");
    expect_failure(run({"T.lst"}), "output file is input file\n");
    EXPECT_TRUE(same_bytes("keep me\n", read_file("T.lst")));
}

} // namespace
