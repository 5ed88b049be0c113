/*
 * Makes the MP3 files the tests read and puts exact frames into their tags. MakeMp3 builds an
 * ffmpeg command on top of FfmpegTone's start and runs it, so the file exists when it returns its
 * path. WriteFrames then edits a file that is already on disk through TagLib, which lets a test
 * store bytes that ffmpeg would not write. Both throw std::runtime_error when their tool reports
 * failure.
 */
#include "Id3v2Files.h"

#include <stdexcept>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

namespace fs = std::filesystem;

namespace testing_support {

fs::path MakeMp3(const TempDir& dir, const std::string& name, int version, bool id3v1,
                 const std::vector<std::string>& metadata) {
    const fs::path path = dir / name;
    std::vector<std::string> argv = FfmpegTone(0.3);
    // "-map_metadata -1" drops what the input carries, so the tags come from the "-metadata" pairs
    // below.
    argv.insert(argv.end(), {"-c:a", "libmp3lame", "-b:a", "32k", "-map_metadata", "-1"});
    if (version == 0) {
        argv.insert(argv.end(), {"-write_xing", "0", "-id3v2_version", "0"});
    } else {
        argv.insert(argv.end(), {"-id3v2_version", std::to_string(version)});
    }
    if (id3v1)
        argv.insert(argv.end(), {"-write_id3v1", "1"});
    for (const std::string& m : metadata)
        argv.insert(argv.end(), {"-metadata", m});
    // ffmpeg applies options to the output named after them, so the path goes last.
    argv.insert(argv.end(), {"-y", path.string()});
    ProcessResult r = Run(argv);
    if (r.exitCode != 0)
        throw std::runtime_error("ffmpeg: " + r.output);
    return path;
}

// Frames written with TagLib itself: `latin1` frames hold their bytes as Latin-1 characters.
void WriteFrames(const fs::path& path, int version,
                 const std::vector<std::pair<std::string, std::string>>& latin1,
                 const std::vector<std::pair<std::string, std::u16string>>& unicode,
                 const std::string& picture) {
    // false skips reading the audio properties; only the tag is needed.
    TagLib::MPEG::File file(path.c_str(), false);
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    for (const auto& [id, bytes] : latin1) {
        // Replaces a frame of the same ID instead of adding a second; an ID listed twice keeps its
        // last text.
        tag->removeFrames(id.c_str());
        auto* f = new TagLib::ID3v2::TextIdentificationFrame(id.c_str(), TagLib::String::Latin1);
        f->setText(TagLib::String(bytes, TagLib::String::Latin1));
        // The tag takes ownership of the frame, so it is not deleted here.
        tag->addFrame(f);
    }
    for (const auto& [id, text] : unicode) {
        tag->removeFrames(id.c_str());
        // ID3v2.3 has no UTF-8 text encoding, hence UTF-16 for it.
        auto* f = new TagLib::ID3v2::TextIdentificationFrame(
            id.c_str(), version == 4 ? TagLib::String::UTF8 : TagLib::String::UTF16);
        f->setText(TagLib::String(Utf8(text), TagLib::String::UTF8));
        tag->addFrame(f);
    }
    if (!picture.empty()) {
        auto* p = new TagLib::ID3v2::AttachedPictureFrame;
        p->setMimeType("image/jpeg");
        p->setPicture(
            TagLib::ByteVector(picture.data(), static_cast<unsigned int>(picture.size())));
        // Pictures already in the tag stay; this one is added to them.
        tag->addFrame(p);
    }
    // StripNone leaves an ID3v1 trailer in place. A version other than 4 is saved as ID3v2.3.
    if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone,
                   version == 4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3))
        throw std::runtime_error("TagLib could not save " + path.string());
}

} // namespace testing_support
