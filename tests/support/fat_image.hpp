// A FAT floppy image made of a folder's files, for DOSBox to run on, and its files put back.
#pragma once

#include <filesystem>

/// Where DOSBox runs the DOS build: in the test's folder as drive C:, or on a FAT floppy image
/// made of the folder's files, its root directory and space filled as given.
struct dos_disk {
    bool image;
    int root_slots_free; // the free slots that the image's root directory keeps, or -1 for all
    long bytes_free;     // the free bytes that it keeps, or -1 for all
};

/// Makes a 1.44 MB FAT12 floppy image of the folder's files under their DOS names, in capitals,
/// with their times, then fills it as disk says. A tool that fails fails the test.
void make_image(const std::filesystem::path& folder, const std::filesystem::path& image,
                const dos_disk& disk);

/// Puts the image's files back in the folder, which held the same before, without the fillers.
void unpack_image(const std::filesystem::path& image, const std::filesystem::path& folder);
