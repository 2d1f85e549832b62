// Helpers for the tests: a temporary working directory, files as bytes, and byte comparison.
#include "test_support.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#include <sys/utime.h>
#else
#include <unistd.h>
#include <utime.h>
#endif

namespace fs = std::filesystem;

namespace {

// Becomes the last part of each test's directory name, so that test programs running at the same
// time don't share a directory.
long process_id() {
#if defined(_WIN32)
    return _getpid();
#else
    return getpid();
#endif
}

} // namespace

// Names in the tests are UTF-8, as vorlist takes them on every system.
fs::path utf8_path(const std::string& name) {
    return fs::u8path(name);
}

std::string read_file(const std::string& path) {
    // Binary mode keeps CR LF and 1Ah as they are on Windows. A file that can't be opened reads as
    // "", the same as an empty one; file_exists tells the two apart.
    std::ifstream in(utf8_path(path), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    // The stream closes as the function returns, so the bytes are handed over before a caller goes
    // on to set the time.
    std::ofstream out(utf8_path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void set_mtime(const std::string& path, std::time_t when) {
#if defined(_WIN32)
    struct _utimbuf times {};
    times.actime = when;
    times.modtime = when;
    // The wide call takes the name whatever the code page; the narrow one would read its UTF-8
    // bytes as code page text.
    _wutime(utf8_path(path).wstring().c_str(), &times);
#else
    struct utimbuf times {};
    times.actime = when;
    times.modtime = when;
    utime(path.c_str(), &times);
#endif
}

std::string write_lines(const std::string& path, const std::string& line, int count,
                        std::time_t when) {
    std::string text;
    text.reserve(line.size() * static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        text += line;
    }
    write_file(path, text);
    // Must follow the write, which itself sets the time of last change to now.
    set_mtime(path, when);
    return text;
}

bool file_exists(const std::string& path) {
    std::error_code error;
    // The link itself is looked at, not its target, so a link that leads nowhere counts as there.
    // A failed look-up gives false.
    return fs::symlink_status(utf8_path(path), error).type() != fs::file_type::not_found && !error;
}

std::string names_in(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(utf8_path(directory))) {
        names.push_back(entry.path().filename().string());
    }
    // The iterator's order is unspecified. The sort goes by byte value, capitals first: "T.SRC
    // T.lst elsewhere".
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string& name : names) {
        all += (all.empty() ? "" : " ") + name;
    }
    return all;
}

void set_env(const char* name, const std::string& value) {
#if defined(_WIN32)
    // An empty value leaves "NAME=", which removes the variable here, so no branch is needed.
    _putenv((std::string(name) + "=" + value).c_str());
#else
    if (value.empty()) {
        unsetenv(name);
    } else {
        setenv(name, value.c_str(), 1);
    }
#endif
}

namespace {

std::string escaped(const std::string& bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        // Where char is signed, a byte from 80h up would be negative and index before the start of
        // hex. Byte 1Ah gives 1 and 10, written \x1a.
        auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

} // namespace

::testing::AssertionResult same_bytes(const std::string& expected, const std::string& actual) {
    if (expected == actual) {
        return ::testing::AssertionSuccess();
    }
    // Where one string begins the other, the loop stops at the shorter one's length: "ab" against
    // "abc" gives offset 2.
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
        ++at;
    }
    return ::testing::AssertionFailure()
           << "bytes differ at offset " << at << " (expected " << expected.size() << " bytes, got "
           << actual.size() << ")\n  expected: \"" << escaped(expected) << "\"\n  actual:   \""
           << escaped(actual) << "\"";
}

void temp_dir_test::SetUp() {
    old_dir = fs::current_path().string();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("vorlist-") + info->test_suite_name() + "-" + info->name() +
                       "-" + std::to_string(process_id());
    // Names of parameterized tests contain slashes, which would make nested directories.
    for (char& c : name) {
        if (c == '/' || c == '\\') {
            c = '_';
        }
    }
    fs::path path = fs::temp_directory_path() / name;
    // An ended process's number can come round again, and its directory may have been left behind.
    fs::remove_all(path);
    fs::create_directories(path);
    fs::current_path(path);
    dir = path.string();
}

void temp_dir_test::TearDown() {
    // Comes first, as Windows won't remove a process's current directory.
    fs::current_path(old_dir);
    std::error_code ignored;
    // A test may have taken the owner's rights away, without which the directory can't be emptied.
    // Errors here don't fail the test.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir, ignored);
}
