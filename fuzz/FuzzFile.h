#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace fuzzing {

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

// The tag units work on paths, so each input becomes a file, replaced for every run.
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

// Whether the file at `path` holds exactly these bytes.
inline bool SameBytes(const std::filesystem::path& path, const std::uint8_t* data,
                      std::size_t size) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.size() == size && (size == 0 || std::equal(bytes.begin(), bytes.end(),
                                                            reinterpret_cast<const char*>(data)));
}

} // namespace fuzzing
