#include "FileNames.h"

#include <cctype>

namespace core {

std::string_view FileNameOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view DirectoryOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::string FileKind(std::string_view path) {
    std::string_view name = FileNameOf(path);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    std::string kind(name.substr(dot, 4));
    for (char& c : kind)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return kind;
}

} // namespace core
