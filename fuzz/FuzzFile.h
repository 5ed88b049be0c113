#pragma once

#include "AudioCheck.h"
#include "FileIO.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace fuzzing {

// An input as an open file in memory: the units read it as they read a song, without a trip
// through the file system for every input.
inline songtidy::io::FileHandle MemoryFile(const void* data, std::size_t size) {
    songtidy::io::FileHandle file(::memfd_create("input", MFD_CLOEXEC));
    if (!file.valid() || (size > 0 && !songtidy::io::WriteAt(file.get(), 0, data, size)))
        std::abort();
    return file;
}

// The bytes the open file `fd` of `size` bytes would hold after a save's regions.
inline std::vector<char> Saved(int fd, std::uint64_t size,
                               const songtidy::io::TagRegions& regions) {
    const songtidy::tags::FileView view(fd, size, &regions);
    std::vector<char> bytes(static_cast<std::size_t>(view.Size()));
    if (!view.Read(0, bytes.data(), bytes.size()))
        std::abort();
    return bytes;
}

// A private folder (in memory where the system offers one), removed when the fuzzer exits.
struct Folder {
    std::filesystem::path path;
    Folder() {
        std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = base + "/songtidy-fuzz-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr)
            std::abort();
        path = name.data();
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// For the targets that fuzz a unit's own reading of a path: each input becomes a file,
// replaced for every run.
inline std::filesystem::path WriteInput(const std::uint8_t* data, std::size_t size,
                                        const char* name) {
    static const Folder folder;
    std::filesystem::path path = folder.path / name;
    std::filesystem::remove(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    return path;
}

} // namespace fuzzing
