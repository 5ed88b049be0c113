/*
 * Reads a file, either as it is or as a save would leave it, and compares the audio of two such
 * views. FileView maps view offsets to new head bytes, the kept body or new tail bytes, and serves
 * small file reads from a cached window. AudioLayout collects audio ranges and a hash of other
 * values. SameAudio compares hashes and lengths first, then the bytes. The window changes even in
 * const reads, so one view must not be read from two threads at once.
 */
#include "AudioCheck.h"

#include <algorithm>
#include <cstring>

namespace songtidy::tags {

namespace {
constexpr std::size_t kWindow = 64 * 1024;
} // namespace

FileView::FileView(int fd, std::uint64_t fileSize, const io::TagRegions* regions)
    : fd_(fd), fileSize_(fileSize), size_(fileSize), regions_(regions) {
    if (regions_ != nullptr) {
        const std::uint64_t old = regions_->oldHead.size() + regions_->oldTail.size();
        // A 1000-byte file that loses a 100-byte head and a 28-byte tail and gains a 300-byte head
        // has a size of 1172. Old regions larger than the file give size 0, so reading any byte
        // fails before the body length below could wrap.
        size_ =
            old > fileSize_ ? 0 : fileSize_ - old + regions_->head.size() + regions_->tail.size();
    }
}

bool FileView::ReadFile(std::uint64_t at, char* out, std::size_t n) const {
    // Comparing n with what is left avoids at + n, which could wrap around for a huge offset.
    if (at > fileSize_ || n > fileSize_ - at)
        return false;
    // Reads above 16 KB go straight to the caller's memory and leave the window as it was.
    if (n > kWindow / 4)
        return io::ReadAt(fd_, at, out, n);
    if (at < windowAt_ || at + n > windowAt_ + window_.size()) {
        // A few headers read near each other fit a small window; a walk over many pages gets a
        // bigger one each time it moves on.
        windowSize_ = std::min(kWindow, std::max<std::size_t>(2 * windowSize_, n));
        // Cut off at the end of the file, yet still at least n bytes long because of the check at
        // the top.
        window_.resize(
            static_cast<std::size_t>(std::min<std::uint64_t>(windowSize_, fileSize_ - at)));
        windowAt_ = at;
        if (!io::ReadAt(fd_, at, window_.data(), window_.size())) {
            // An emptied window makes the next read miss, so half-read bytes are not served.
            window_.clear();
            return false;
        }
    }
    std::memcpy(out, window_.data() + (at - windowAt_), n);
    return true;
}

bool FileView::Read(std::uint64_t at, void* data, std::size_t n) const {
    auto* out = static_cast<char*>(data);
    if (at > size_ || n > size_ - at)
        return false;
    if (regions_ == nullptr)
        return ReadFile(at, out, n);
    const io::TagRegions& r = *regions_;
    const std::uint64_t body = fileSize_ - r.oldHead.size() - r.oldTail.size();
    const std::uint64_t bodyAt = r.head.size(), tailAt = r.head.size() + body;
    // A read that crosses from one part into the next is split at the border. With an old head of
    // 100 bytes and a new one of 300, view offset 350 lies 50 bytes into the body and comes from
    // file offset 150.
    while (n > 0) {
        std::size_t take = 0;
        if (at < bodyAt) {
            take = static_cast<std::size_t>(std::min<std::uint64_t>(n, bodyAt - at));
            std::memcpy(out, r.head.data() + at, take);
        } else if (at < tailAt) {
            take = static_cast<std::size_t>(std::min<std::uint64_t>(n, tailAt - at));
            if (!ReadFile(r.oldHead.size() + (at - bodyAt), out, take))
                return false;
        } else {
            take = n;
            std::memcpy(out, r.tail.data() + (at - tailAt), take);
        }
        out += take;
        at += take;
        n -= take;
    }
    return true;
}

std::optional<std::uint64_t> FileView::FileOffset(std::uint64_t at, std::uint64_t n) const {
    if (at > size_ || n > size_ - at)
        return std::nullopt;
    if (regions_ == nullptr)
        return at;
    const io::TagRegions& r = *regions_;
    const std::uint64_t body = fileSize_ - r.oldHead.size() - r.oldTail.size();
    // The whole range has to lie in the kept body; one byte of new head or tail is enough for no
    // answer.
    if (at < r.head.size() || at + n > r.head.size() + body)
        return std::nullopt;
    return at - r.head.size() + r.oldHead.size();
}

std::optional<std::uint64_t> FileView::Number(std::uint64_t at, std::size_t width,
                                              bool bigEndian) const {
    std::uint8_t b[8];
    if (width > sizeof b || !Read(at, b, width))
        return std::nullopt;
    std::uint64_t value = 0;
    // Bytes go in from most to least significant: 01 02 gives 0x0102 as big-endian and 0x0201 as
    // little-endian.
    for (std::size_t i = 0; i < width; ++i)
        value = value << 8 | b[bigEndian ? i : width - 1 - i];
    return value;
}

std::optional<std::uint32_t> FileView::U32BE(std::uint64_t at) const {
    return Number(at, 4, true);
}
std::optional<std::uint64_t> FileView::U64BE(std::uint64_t at) const {
    return Number(at, 8, true);
}
std::optional<std::uint32_t> FileView::U32LE(std::uint64_t at) const {
    return Number(at, 4, false);
}
std::optional<std::uint64_t> FileView::U64LE(std::uint64_t at) const {
    return Number(at, 8, false);
}

bool FileView::Matches(std::uint64_t at, std::string_view bytes) const {
    char b[16];
    // Texts longer than the 16-byte buffer count as no match.
    return bytes.size() <= sizeof b && Read(at, b, bytes.size()) &&
           std::memcmp(b, bytes.data(), bytes.size()) == 0;
}

// An FNV-1a step for each of the eight bytes, lowest first. The result depends on the order of
// calls, so both files must add their values in the same order.
void AudioLayout::Hash(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        layout ^= (value >> (8 * i)) & 0xFF;
        layout *= 0x100000001b3ull;
    }
}

void AudioLayout::Add(std::uint64_t from, std::uint64_t to) {
    // Empty and reversed ranges are dropped, so each range added here has at least one byte.
    if (from >= to)
        return;
    if (!ranges.empty() && ranges.back().second == from)
        ranges.back().second = to;
    else
        ranges.emplace_back(from, to);
}

bool SameAudio(const FileView& a, const AudioLayout& x, const FileView& b, const AudioLayout& y) {
    if (x.layout != y.layout)
        return false;
    auto total = [](const AudioLayout& l) {
        std::uint64_t n = 0;
        for (const auto& [from, to] : l.ranges)
            n += to - from;
        return n;
    };
    // Equal totals make both lists run out together, so neither has a tail left uncompared.
    if (total(x) != total(y))
        return false;
    std::string one, two;
    std::size_t i = 0, j = 0;
    std::uint64_t at = x.ranges.empty() ? 0 : x.ranges[0].first;
    std::uint64_t bt = y.ranges.empty() ? 0 : y.ranges[0].first;
    while (i < x.ranges.size() && j < y.ranges.size()) {
        // The two files may split the same audio differently, so each step takes the shorter
        // remainder. [0, 100) against [50, 90) and [200, 260) is compared as 40 bytes, then 60.
        const std::uint64_t n = std::min(x.ranges[i].second - at, y.ranges[j].second - bt);
        const std::optional<std::uint64_t> p = a.FileOffset(at, n), q = b.FileOffset(bt, n);
        if (!p || !q || *p != *q || !a.SameFile(b)) {
            for (std::uint64_t done = 0; done < n;) {
                const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, kWindow));
                one.resize(k);
                two.resize(k);
                if (!a.Read(at + done, one.data(), k) || !b.Read(bt + done, two.data(), k) ||
                    one != two)
                    return false;
                done += k;
            }
        }
        at += n;
        bt += n;
        if (at == x.ranges[i].second && ++i < x.ranges.size())
            at = x.ranges[i].first;
        if (bt == y.ranges[j].second && ++j < y.ranges.size())
            bt = y.ranges[j].first;
    }
    return true;
}

} // namespace songtidy::tags
