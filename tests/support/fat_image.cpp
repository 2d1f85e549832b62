// The FAT floppy image that DOSBox runs on, made and read back with mtools and dosfstools.
#include "fat_image.hpp"

#include "process.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A command of mtools or dosfstools, which must not fail.
void disk_tool(const std::vector<std::string>& command) {
    std::string typed;
    for (const std::string& word : command) {
        typed += (typed.empty() ? "" : " ") + word;
    }
    ASSERT_EQ(run_program(command, child_setup{"/dev/null", "", -1}), 0) << typed;
}

std::string upper_case(std::string name) {
    for (char& c : name) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return name;
}

// Names that fill the image, which go again once it is unpacked.
const std::string filler = "FILL";

} // namespace

// 224 root directory slots and 512-byte clusters; the files copied with mcopy -m, in the time
// zone in force; then empty files in the root directory and one file over the space.
void make_image(const fs::path& folder, const fs::path& image, const dos_disk& disk) {
    const std::string on = image.string();
    disk_tool({"mkfs.fat", "-C", on, "1440"});
    int root_entries = 0;
    for (auto entry = fs::recursive_directory_iterator(folder);
         entry != fs::recursive_directory_iterator(); ++entry) {
        std::string name = "::/" + upper_case(fs::relative(entry->path(), folder).string());
        root_entries += entry.depth() == 0 ? 1 : 0;
        if (entry->is_directory()) {
            disk_tool({"mmd", "-i", on, name});
        } else {
            disk_tool({"mcopy", "-m", "-i", on, entry->path().string(), name});
        }
    }
    fs::path empty = image.string() + ".empty";
    if (disk.bytes_free >= 0) {
        // mdir's last line: "  1 456 128 bytes free".
        ASSERT_EQ(run_program({"mdir", "-i", on, "::/"}, child_setup{empty.string(), "", -1}), 0);
        std::string listing = read_file(empty.string());
        std::string digits;
        for (std::size_t at = listing.rfind("bytes free"); at-- > 0 && listing[at] != '\n';) {
            if (listing[at] >= '0' && listing[at] <= '9') {
                digits.insert(digits.begin(), listing[at]);
            }
        }
        long space = std::stol(digits);
        write_file(
            empty.string(),
            std::string(static_cast<std::size_t>(std::max(0L, space - disk.bytes_free)), 'f'));
        disk_tool({"mcopy", "-i", on, empty.string(), "::/" + filler + "DISK"});
        ++root_entries;
    }
    write_file(empty.string(), "");
    for (int n = root_entries; disk.root_slots_free >= 0 && n < 224 - disk.root_slots_free; ++n) {
        disk_tool({"mcopy", "-i", on, empty.string(), "::/" + filler + std::to_string(n)});
    }
    fs::remove(empty);
}

void unpack_image(const fs::path& image, const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        fs::remove_all(entry.path());
    }
    // An empty image has nothing to copy, which mcopy reports as a failure.
    [[maybe_unused]] int copied =
        run_program({"mcopy", "-s", "-m", "-n", "-i", image.string(), "::/*", folder.string()},
                    child_setup{"/dev/null", "/dev/null", -1});
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(filler, 0) == 0) {
            fs::remove(entry.path());
        }
    }
}
