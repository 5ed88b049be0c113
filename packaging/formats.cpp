// Fills the lists of formats in the desktop entry, the AppStream data and the window's manual
// page from the registry, so that they name what the program reads: formats.cpp TEMPLATE OUTPUT.
// @MIME_TYPES@ becomes "audio/mpeg;audio/x-ms-wma;...;", @MEDIA_TYPES@ one <mediatype> line
// each, @FORMAT_NAMES@ "MP3, WMA, ... and AIFF".

#include "SongFormat.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

void Replace(std::string& text, const std::string& key, const std::string& value) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at))
        text.replace(at, key.size(), value), at += value.size();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: songtidy-formats TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in) {
        std::cerr << "songtidy-formats: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::vector<std::string> types;
    for (const songtidy::tags::FormatInfo& info : songtidy::tags::SongFormats()) {
        std::istringstream list{std::string(info.mimeTypes)};
        for (std::string type; std::getline(list, type, ';');)
            if (std::find(types.begin(), types.end(), type) == types.end())
                types.push_back(type);
    }
    std::string mime, media;
    for (const std::string& type : types) {
        mime += type + ";";
        media += "    <mediatype>" + type + "</mediatype>\n";
    }
    Replace(text, "@MIME_TYPES@", mime);
    Replace(text, "@MEDIA_TYPES@", media);
    Replace(text, "@FORMAT_NAMES@", songtidy::tags::FormatNames());
    std::ofstream out(argv[2]);
    out << text;
    return out.good() ? 0 : 1;
}
