/*
 * Wraps what each format implements with the checks and error reporting that all of them share.
 * Rendering lets the format fill in the regions first, then has AudioOf locate the audio in the
 * file as it is and as those regions would leave it. The noexcept calls turn exceptions derived
 * from std::exception, and false results, into a Reason that carries the format.
 */
#include "TaggedFile.h"

namespace songtidy::tags {

// Get picks the slot, so this filters its answer: a field that Get finds in slot 0 gives nothing
// when asked for in slot 1.
std::optional<StoredText> TaggedFile::GetIn(Field field, std::size_t slot) const {
    std::optional<StoredText> stored = Get(field);
    return stored && stored->slot == slot ? stored : std::nullopt;
}

std::string KindsOf(const std::vector<TagSlot>& slots) {
    std::string kinds;
    for (const TagSlot& slot : slots)
        if (!slot.kind.empty())
            kinds += (kinds.empty() ? "" : " + ") + slot.kind;
    return kinds;
}

bool TaggedFile::Render(int fd, io::TagRegions& regions) {
    if (!RenderRegions(fd, regions))
        return false;
    if (!regions.Changes())
        return true;
    // Read by our own parser, not by the one that rendered: a file it misread (a box whose size
    // says "to the end", a page it paged wrongly) would lose its audio and be called saved.
    const std::int64_t size = io::FileSize(fd);
    if (size < 0)
        return false;
    const auto bytes = static_cast<std::uint64_t>(size);
    // Both views read the same descriptor; only `after` has the regions laid over it, so nothing
    // needs to be written for the comparison.
    const FileView before(fd, bytes), after(fd, bytes, &regions);
    const std::optional<AudioLayout> was = AudioOf(before), will = AudioOf(after);
    if (!was || !will || !SameAudio(before, *was, after, *will))
        throw EDamagedFile();
    return true;
}

namespace {

Reason FromRaised(const std::exception& raised, Format format) {
    Reason reason = Raised(raised);
    reason.format = format;
    return reason;
}

} // namespace

Reason TaggedFile::ReadFile(int fd, const struct stat& st, Format format) noexcept {
    try {
        if (!ReadFromOpenFile(fd, st))
            return Reason::OfErrno(ErrorCode(), format);
    } catch (const std::exception& raised) {
        return FromRaised(raised, format);
    }
    return {};
}

Reason TaggedFile::ChangeAndRender(int fd, io::TagRegions& regions, Format format,
                                   const std::function<bool(TaggedFile&)>& change) noexcept {
    try {
        // The order matters: `change` must set the texts before Render sees them, and its false
        // skips Render and counts as success.
        if (change(*this) && !Render(fd, regions))
            return Reason::OfErrno(ErrorCode(), format);
    } catch (const std::exception& raised) {
        return FromRaised(raised, format);
    }
    return {};
}

Reason TaggedFile::ReadPictures(int fd, std::vector<Picture>& pictures, Format format) noexcept {
    try {
        pictures = Pictures(fd);
    } catch (const std::exception& raised) {
        return FromRaised(raised, format);
    }
    return {};
}

} // namespace songtidy::tags
