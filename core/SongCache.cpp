#include "SongCache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace core {

namespace {

// What a cached row's layout is, and how its texts were read; another number (or another
// program version) makes the cache again. 4: Unicode texts that are Western readings of other
// bytes, and names part by part, are read through the guess.
constexpr int kSchema = 4;
int settleSeconds = 2;

std::int64_t Nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Whether the file's last change is long enough ago that another change would show in its
// times.
bool Settled(const struct stat& st) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t last = std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim));
    return Nanoseconds(now) - last >= std::int64_t{settleSeconds} * 1000000000;
}

void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutText(std::string& out, std::string_view text) {
    PutU32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

// Texts are kept in the machine's own order of bytes: the cache is this machine's.
void PutText(std::string& out, const std::u16string& text) {
    PutU32(out, static_cast<std::uint32_t>(text.size()));
    out.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}

// A bounded reader of one cached row: anything short or out of range is no row.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }
    bool AtEnd() const { return at_ == bytes_.size(); }
    std::uint32_t U32() {
        if (bytes_.size() - at_ < 4) {
            ok_ = false;
            return 0;
        }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[at_ + i])) << (8 * i);
        at_ += 4;
        return v;
    }
    std::uint8_t U8() {
        if (at_ >= bytes_.size()) {
            ok_ = false;
            return 0;
        }
        return static_cast<std::uint8_t>(bytes_[at_++]);
    }
    std::string Text() {
        const std::uint32_t n = U32();
        if (!ok_ || bytes_.size() - at_ < n) {
            ok_ = false;
            return {};
        }
        std::string text(bytes_.substr(at_, n));
        at_ += n;
        return text;
    }
    std::u16string Text16() {
        const std::uint32_t n = U32();
        if (!ok_ || (bytes_.size() - at_) / 2 < n) {
            ok_ = false;
            return {};
        }
        std::u16string text(n, u'\0');
        std::memcpy(text.data(), bytes_.data() + at_, n * sizeof(char16_t));
        at_ += sizeof(char16_t) * static_cast<std::size_t>(n);
        return text;
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

std::string Encode(const SongCache::Entry& entry) {
    std::string out;
    out += static_cast<char>(entry.song ? 1 : 0);
    if (!entry.song) {
        const Reason& why = entry.error;
        out += static_cast<char>(why.why);
        PutU32(out, static_cast<std::uint32_t>(why.error));
        out += static_cast<char>(why.format);
        out += static_cast<char>(why.actual);
        out += static_cast<char>(why.field);
        out += static_cast<char>(why.bytes ? 1 : 0);
        PutU32(out, why.limit);
        return out;
    }
    const SongInfo& song = *entry.song;
    out += static_cast<char>(song.format);
    for (const std::u16string& text : song.texts.texts)
        PutText(out, text);
    PutU32(out, static_cast<std::uint32_t>(song.genreEntry));
    PutU32(out, static_cast<std::uint32_t>(song.more.size()));
    for (const std::u16string& text : song.more)
        PutText(out, text);
    PutU32(out, static_cast<std::uint32_t>(song.holds.size()));
    for (const bool holds : song.holds)
        out += static_cast<char>(holds ? 1 : 0);
    PutText(out, song.tagKinds);
    out += static_cast<char>(song.guessed ? 1 : 0);
    return out;
}

std::optional<SongCache::Entry> Decode(std::string_view bytes, const struct stat& st) {
    Reader in(bytes);
    SongCache::Entry entry;
    const std::uint8_t read = in.U8();
    if (read == 0) {
        Reason& why = entry.error;
        const std::uint8_t code = in.U8();
        if (code == 0 || code >= songtidy::tags::kWhyCount)
            return std::nullopt;
        why.why = static_cast<Why>(code);
        why.error = static_cast<int>(in.U32());
        why.format = static_cast<songtidy::tags::Format>(in.U8());
        why.actual = static_cast<songtidy::tags::Format>(in.U8());
        const std::uint8_t field = in.U8();
        if (field >= songtidy::tags::kFieldCount)
            return std::nullopt;
        why.field = songtidy::tags::FieldAt(field);
        why.bytes = in.U8() != 0;
        why.limit = in.U32();
    } else {
        SongInfo song;
        song.format = static_cast<songtidy::tags::Format>(in.U8());
        for (std::u16string& text : song.texts.texts)
            text = in.Text16();
        song.genreEntry = static_cast<int>(in.U32());
        if (in.U32() != song.more.size())
            return std::nullopt;
        for (std::u16string& text : song.more)
            text = in.Text16();
        if (in.U32() != song.holds.size())
            return std::nullopt;
        for (auto&& holds : song.holds)
            holds = in.U8() != 0;
        song.tagKinds = in.Text();
        song.guessed = in.U8() != 0;
        song.file = songtidy::io::StateFrom(st);
        entry.song = std::move(song);
    }
    if (!in.ok() || !in.AtEnd() || read > 1)
        return std::nullopt;
    return entry;
}

} // namespace

void SongCache::SetSettleSeconds(int seconds) {
    settleSeconds = seconds;
}

std::filesystem::path SongCache::DefaultFile() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::filesystem::path folder;
    if (cache != nullptr && cache[0] == '/')
        folder = cache;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        folder = std::filesystem::path(home) / ".cache";
    else
        return {};
    return folder / "SongTidy" / "songs.sqlite";
}

SongCache::SongCache(std::filesystem::path file, const SongOptions& options)
    : file_(std::move(file)), options_(options.Key()) {
    if (file_.empty())
        return;
    // Damaged, of another layout or another version: made again, without a word.
    if (!Open()) {
        Close();
        std::error_code ignored;
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            std::filesystem::remove(file_.string() + suffix, ignored);
        if (!Open())
            Close();
    }
}

SongCache::~SongCache() {
    Write();
    Commit();
    Close();
}

bool SongCache::Open() {
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    if (sqlite3_open_v2(file_.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(db_, 2000);
    auto exec = [this](const char* sql) {
        return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    // A cache: what a crash loses is read again. Its pages are looked at through a mapping, not
    // copied out a read at a time.
    if (!exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; PRAGMA mmap_size=1073741824;"))
        return false;
    sqlite3_stmt* version = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &version, nullptr) != SQLITE_OK)
        return false;
    const int schema = sqlite3_step(version) == SQLITE_ROW ? sqlite3_column_int(version, 0) : -1;
    sqlite3_finalize(version);
    const std::string program = "songtidy " SONGTIDY_VERSION;
    if (schema == 0) {
        const std::string create =
            "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT);"
            "CREATE TABLE IF NOT EXISTS songs(folder BLOB NOT NULL, name BLOB NOT NULL,"
            " options TEXT NOT NULL, dev INTEGER, ino INTEGER, size INTEGER, mtime INTEGER,"
            " ctime INTEGER, data BLOB, PRIMARY KEY(folder, options, name)) WITHOUT ROWID;"
            "INSERT OR REPLACE INTO meta VALUES('program', '" +
            program + "');PRAGMA user_version=" + std::to_string(kSchema) + ";";
        if (!exec(create.c_str()))
            return false;
    } else if (schema != kSchema) {
        return false;
    }
    sqlite3_stmt* meta = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT value FROM meta WHERE key='program'", -1, &meta, nullptr) !=
        SQLITE_OK)
        return false;
    const bool same = sqlite3_step(meta) == SQLITE_ROW &&
                      reinterpret_cast<const char*>(sqlite3_column_text(meta, 0)) == program;
    sqlite3_finalize(meta);
    if (!same)
        return false;
    return sqlite3_prepare_v2(db_,
                              "SELECT name, dev, ino, size, mtime, ctime, data FROM songs"
                              " WHERE folder = ? AND options = ?",
                              -1, &find_, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO songs VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
                              -1, &put_, nullptr) == SQLITE_OK;
}

void SongCache::Close() {
    if (folderFd_ >= 0)
        ::close(folderFd_);
    folderFd_ = -1;
    sqlite3_finalize(find_);
    sqlite3_finalize(put_);
    find_ = put_ = nullptr;
    if (db_ != nullptr)
        sqlite3_close(db_);
    db_ = nullptr;
}

bool SongCache::Begin() {
    // One transaction for many looks and puts: each statement on its own would take and drop
    // the file's locks.
    if (!inTransaction_)
        inTransaction_ = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    return inTransaction_;
}

void SongCache::Commit() {
    if (db_ != nullptr && inTransaction_)
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    inTransaction_ = false;
}

void SongCache::Load(std::string_view folder) {
    // A listing asks for a folder's files one after another: its rows come in one walk of the
    // table, not one search each.
    loaded_.assign(folder);
    loadedAny_ = true;
    kept_.clear();
    rows_.clear();
    if (db_ == nullptr || !Begin())
        return;
    sqlite3_reset(find_);
    sqlite3_bind_blob(find_, 1, folder.data(), static_cast<int>(folder.size()), SQLITE_STATIC);
    sqlite3_bind_text(find_, 2, options_.c_str(), -1, SQLITE_STATIC);
    auto bytesOf = [this](int column) {
        const void* bytes = sqlite3_column_blob(find_, column);
        return std::string_view(static_cast<const char*>(bytes),
                                bytes == nullptr ? 0 : sqlite3_column_bytes(find_, column));
    };
    while (sqlite3_step(find_) == SQLITE_ROW) {
        Kept row;
        row.name = kept_.size();
        kept_ += bytesOf(0);
        row.data = kept_.size();
        kept_ += bytesOf(6);
        row.end = kept_.size();
        row.device = static_cast<std::uint64_t>(sqlite3_column_int64(find_, 1));
        row.inode = static_cast<std::uint64_t>(sqlite3_column_int64(find_, 2));
        row.size = sqlite3_column_int64(find_, 3);
        row.mtime = sqlite3_column_int64(find_, 4);
        row.ctime = sqlite3_column_int64(find_, 5);
        rows_.push_back(row);
    }
    sqlite3_reset(find_);
    std::sort(rows_.begin(), rows_.end(),
              [this](const Kept& a, const Kept& b) { return NameOf(a) < NameOf(b); });
}

const SongCache::Kept* SongCache::Row(const std::string& path) {
    const std::size_t slash = path.rfind('/') + 1; // 0 when there is none
    const std::string_view folder(path.data(), slash),
        name(path.data() + slash, path.size() - slash);
    if (!loadedAny_ || folder != loaded_)
        Load(folder);
    const auto row =
        std::lower_bound(rows_.begin(), rows_.end(), name,
                         [this](const Kept& a, std::string_view b) { return NameOf(a) < b; });
    return row == rows_.end() || NameOf(*row) != name ? nullptr : &*row;
}

std::optional<SongCache::Entry> SongCache::Find(const std::string& path, const struct stat& st) {
    const Kept* row = Row(path);
    if (row == nullptr || row->device != st.st_dev || row->inode != st.st_ino ||
        row->size != st.st_size || row->mtime != Nanoseconds(st.st_mtim) ||
        row->ctime != Nanoseconds(st.st_ctim))
        return std::nullopt;
    return Decode(std::string_view(kept_).substr(row->data, row->end - row->data), st);
}

void SongCache::Put(const std::string& path, const struct stat& st, const Entry& entry) {
    if (db_ != nullptr)
        pending_.push_back({path, st.st_dev, st.st_ino, st.st_size, Nanoseconds(st.st_mtim),
                            Nanoseconds(st.st_ctim), Encode(entry)});
}

void SongCache::Write() {
    // All at once, after the listing: writing a row costs more than reading a small file does,
    // and whoever waits for the rows need not wait for this.
    if (db_ == nullptr || pending_.empty() || !Begin())
        return;
    for (const Pending& row : pending_) {
        sqlite3_reset(put_);
        const std::size_t slash = row.path.rfind('/') + 1;
        sqlite3_bind_blob(put_, 1, row.path.data(), static_cast<int>(slash), SQLITE_STATIC);
        sqlite3_bind_blob(put_, 2, row.path.data() + slash,
                          static_cast<int>(row.path.size() - slash), SQLITE_STATIC);
        sqlite3_bind_text(put_, 3, options_.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(put_, 4, static_cast<sqlite3_int64>(row.device));
        sqlite3_bind_int64(put_, 5, static_cast<sqlite3_int64>(row.inode));
        sqlite3_bind_int64(put_, 6, row.size);
        sqlite3_bind_int64(put_, 7, row.mtime);
        sqlite3_bind_int64(put_, 8, row.ctime);
        sqlite3_bind_blob(put_, 9, row.data.data(), static_cast<int>(row.data.size()),
                          SQLITE_STATIC);
        sqlite3_step(put_);
    }
    sqlite3_reset(put_);
    pending_.clear();
    loadedAny_ = false; // what was loaded lacks these
    Commit();
}

bool SongCache::Stat(const std::string& path, struct stat& st) {
    // A listing looks at a folder's files one after another: each is looked up from its
    // folder, held open, not walked to from the root again.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return ::stat(path.c_str(), &st) == 0;
    const std::string_view folder(path.data(), slash);
    if (folderFd_ < 0 || folder != folder_) {
        if (folderFd_ >= 0)
            ::close(folderFd_);
        folder_.assign(folder);
        folderFd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (folderFd_ < 0)
        return ::stat(path.c_str(), &st) == 0;
    return ::fstatat(folderFd_, path.c_str() + slash + 1, &st, 0) == 0;
}

std::optional<SongInfo> SongCache::Read(SongFiles& files, const std::string& path, Reason& error) {
    if (db_ == nullptr)
        return files.Read(path, error);
    // A file the cache has no row for is read at once, without a look at it first.
    if (Row(path) != nullptr) {
        struct stat now {};
        if (!Stat(path, now) || !S_ISREG(now.st_mode))
            return files.Read(path, error);
        if (std::optional<Entry> kept = Find(path, now)) {
            error = kept->error;
            return std::move(kept->song);
        }
    }
    std::optional<SongInfo> song = files.Read(path, error);
    // Kept in the state the open file had before any of it was read: a change while it was
    // read, or after, shows in its change time when it is looked at next.
    if (const struct stat* opened = files.Opened(); opened != nullptr && Settled(*opened))
        Put(path, *opened, {song, error});
    return song;
}

} // namespace core
