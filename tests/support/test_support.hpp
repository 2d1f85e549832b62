// Helpers for the tests: a temporary working directory, files as bytes, and byte comparison
// that shows where two byte strings part.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

/// A UTF-8 name as a path, on every system.
std::filesystem::path utf8_path(const std::string& name);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
void set_mtime(const std::string& path, std::time_t when);
bool file_exists(const std::string& path);
/// Writes count copies of line as the file, last changed when: the file's text.
std::string write_lines(const std::string& path, const std::string& line, int count,
                        std::time_t when);
/// The names in the directory, sorted, with a blank between them.
std::string names_in(const std::string& directory = ".");
/// Sets an environment variable for this process and those it starts; "" removes it.
void set_env(const char* name, const std::string& value);

/// Passes when both are the same bytes; else shows both, escaped, and the first offset where
/// they differ.
::testing::AssertionResult same_bytes(const std::string& expected, const std::string& actual);

/// Runs each test in a fresh, empty working directory, removed afterwards.
class temp_dir_test : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string dir;

  private:
    std::string old_dir;
};
