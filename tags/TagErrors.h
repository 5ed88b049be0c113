#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

// Errors the ASF tag object raises to its callers. The window shows what() as it stands, so the
// texts are fixed: "Stream read error", "Stream write error", and for an open that failed, the
// file's name and the system's reason.
class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EReadError : public EStreamError {
public:
    EReadError() : EStreamError("Stream read error") {}
};

class EWriteError : public EStreamError {
public:
    EWriteError() : EStreamError("Stream write error") {}
};

class EFOpenError : public EStreamError {
public:
    EFOpenError(const std::filesystem::path& path, const std::string& reason)
        : EStreamError("Cannot open file \"" + path.string() + "\". " + reason) {}
};
