// Arbitrary bytes as an .mp3 file: reading and saving answer true or false, and a saved tag
// reads back with the texts it was saved with.

#include "FuzzFile.h"
#include "TMp3Tag.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = fuzzing::WriteInput(data, size, "in.mp3");
    TIDmp3 tag;
    tag.ReadFromFile(path);
    if (!tag.SaveToFile(path))
        return 0;
    TIDmp3 back;
    if (!back.ReadFromFile(path) || !back.HasTag)
        std::abort();
    if (back.Title != tag.Title || back.Artist != tag.Artist || back.Album != tag.Album ||
        back.Year != tag.Year || back.GenreID != tag.GenreID)
        std::abort();
    if (tag.Track != 0 && back.Track != tag.Track)
        std::abort();
    return 0;
}
