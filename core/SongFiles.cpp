#include "SongFiles.h"

#include "EditRules.h"
#include "FileNames.h"
#include "IniFile.h"

#include <algorithm>
#include <sys/stat.h>

namespace core {

namespace {

std::u16string UpToNul(std::u16string text) {
    const std::size_t nul = text.find(u'\0');
    if (nul != std::u16string::npos)
        text.resize(nul);
    return text;
}

std::u16string Trimmed(const std::u16string& text) {
    return std::u16string(TrimBlanks(text));
}

std::u16string GenreName(std::uint8_t id) {
    if (id >= GenreNames.size())
        return {};
    const std::string_view name = GenreNames[id];
    return std::u16string(name.begin(), name.end());
}

std::string_view UpToNulBytes(const std::string& bytes) {
    return std::string_view(bytes.data(), std::min(bytes.size(), bytes.find('\0')));
}

bool HasHighByte(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// A name without its extension: the part that holds texts.
std::string_view NameStem(std::string_view path) {
    std::string_view name = FileNameOf(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::u16string Latin1(std::string_view bytes) {
    std::u16string text;
    for (char c : bytes)
        text.push_back(static_cast<unsigned char>(c));
    return text;
}

// The family a code page's name belongs to, for saying what a repair reads texts as.
TextEncoding FamilyOf(const std::string& page) {
    const std::string name = Lower(page);
    if (name.find("big5") != std::string::npos || name == "cp950")
        return TextEncoding::Big5;
    if (name.find("utf") != std::string::npos)
        return TextEncoding::Utf8;
    return TextEncoding::Gbk;
}

using songtidy::tags::Field;

using songtidy::tags::Format;

// A track text that names no track: "0", blanks, words.
bool NoTrack(std::u16string_view track) {
    return ParseTrackNumber(track).value_or(0) <= 0 && track.find(u'/') == track.npos;
}

// The text a save writes for a field: the value trimmed, or nothing when the field keeps what
// the file shows (typed as shown, or the same once trimmed; no track either way).
std::optional<std::u16string> ChangedText(Field field, const std::optional<std::u16string>& value,
                                          std::u16string_view shown) {
    if (!value)
        return std::nullopt;
    shown = shown.substr(0, shown.find(u'\0'));
    if (*value == shown)
        return std::nullopt;
    std::u16string text = Trimmed(*value);
    if (text == shown ||
        (field == Field::Track && NoTrack(text) && (shown.empty() || shown == u"0")))
        return std::nullopt;
    return text;
}

// The encoding a repair reads texts in: the guess's, or its best candidate when it is unsure
// (the user then chooses), or the one the user chose.
void Decide(SongRepair& repair, const EncodingGuess& guess, std::optional<TextEncoding> from) {
    repair.encoding = guess.unsure ? guess.candidates.front() : guess.encoding;
    repair.unsure = guess.unsure && !from;
    if (repair.unsure)
        repair.candidates = guess.candidates;
    if (from)
        repair.encoding = *from;
}

// What a file's first bytes say it is; Unknown when it cannot be read.
Format Sniff(const std::string& path) {
    songtidy::io::FileHandle file = songtidy::io::OpenRead(path);
    return file.valid() ? songtidy::tags::FormatOfFile(file.get()) : Format::Unknown;
}

constexpr const char* kTrailerFields[] = {"title", "artist", "album", "year", "comment"};

template <class Tag>
void Fail(SongError& error, const Tag& tag) {
    error.error = tag.LastError;
}

} // namespace

const std::u16string& SongInfo::Text(Field field) const {
    const std::size_t f = songtidy::tags::Index(field);
    return f < kEditFields ? texts.Of(field) : more[f - kEditFields];
}

std::string SongOptions::Key() const {
    return codePage + "/" + std::to_string(static_cast<int>(latin1)) + "/" +
           (addId3v2 ? "1" : "0") + (addId3v1 ? "1" : "0");
}

SongOptions SongOptions::FromSettings(const IniFile& settings) {
    SongOptions options;
    options.codePage = settings.ReadString("Form", "CodePage", "auto");
    const std::string latin1 = settings.ReadString("Form", "Id3v2Latin1", "auto");
    options.latin1 = latin1 == "latin1"     ? Latin1Frames::Latin1
                     : latin1 == "codepage" ? Latin1Frames::CodePage
                                            : Latin1Frames::Auto;
    options.addId3v2 = settings.ReadInteger("Form", "AddId3v2", 0) != 0;
    options.addId3v1 = settings.ReadInteger("Form", "AddId3v1", 0) != 0;
    return options;
}

SongFiles::SongFiles(const SongOptions& options)
    : options_(options), autoPage_(Lower(options.codePage) == "auto"),
      codePage_(std::make_unique<CodePage>(autoPage_ ? "GB18030" : options.codePage)),
      western_(std::make_unique<CodePage>("WINDOWS-1252")) {}

SongFiles::~SongFiles() = default;

std::u16string SongFiles::FromTagBytes(const std::string& bytes) const {
    const std::string_view text = UpToNulBytes(bytes);
    if (autoPage_) {
        const EncodingGuess guess = GuessEncoding({{text}, {}, {}});
        return *DecodeAs(guess.encoding, text);
    }
    if (std::optional<std::u16string> decoded = codePage_->DecodeStrict(text))
        return *decoded;
    return western_->Decode(text);
}

std::string SongFiles::ToTagBytes(std::u16string_view text, std::size_t limit, TextEncoding family,
                                  std::size_t* kept) const {
    text = TrimBlanks(text);
    const CodePage* page = codePage_.get();
    if (autoPage_) {
        // What Western players read, where it holds the text; else the file's own family.
        thread_local const CodePage big5("CP950");
        auto holds = [text](const CodePage& p) {
            return p.DecodeStrict(p.Encode(text)) == std::u16string(text);
        };
        const bool ascii =
            std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
        if (ascii || holds(*western_))
            page = western_.get();
        else if (family == TextEncoding::Big5 && holds(big5))
            page = &big5;
    }
    // Every character takes a byte at least, so what lies past the first limit + 1 characters
    // (a pair of units each at most, and one more whole one) is cut anyway: a long text is not
    // converted whole for a field of 30 bytes.
    if (limit < text.size() / 2)
        text = text.substr(0, 2 * limit + 4);
    std::string bytes = page->CutToLimit(page->Encode(text), limit);
    if (kept != nullptr) {
        *kept = 0;
        songtidy::utf::ForEachCodePoint(page->Decode(bytes), [kept](char32_t) { ++*kept; });
    }
    return bytes;
}

std::u16string SongFiles::DisplayName(std::string_view bytes) const {
    if (!autoPage_)
        return core::DisplayName(bytes, *codePage_);
    if (IsValidUtf8(bytes))
        return FromUtf8(bytes);
    const EncodingGuess guess = GuessEncoding({{bytes}, {}, {}});
    if (guess.encoding == TextEncoding::Gbk || guess.encoding == TextEncoding::Big5)
        return *DecodeAs(guess.encoding, bytes);
    return EscapedName(bytes);
}

NameRule SongFiles::NameRepairRule() const {
    return [this](const SongRow& row, int) -> std::optional<NewName> {
        std::optional<std::string> name = RepairedName(FileNameOf(row.path));
        if (!name)
            return std::nullopt;
        const std::size_t dot = name->rfind('.');
        return NewName{*name, dot == std::string::npos ? name->size() : dot};
    };
}

std::optional<std::string> SongFiles::RepairedName(std::string_view name) const {
    if (IsValidUtf8(name))
        return std::nullopt;
    const EncodingGuess guess = GuessEncoding({{name}, {}, {}});
    if (guess.encoding != TextEncoding::Gbk && guess.encoding != TextEncoding::Big5)
        return std::nullopt;
    return ToUtf8(*DecodeAs(guess.encoding, name));
}

EncodingGuess SongFiles::TrailerGuess(std::string_view name) const {
    TextEvidence evidence;
    for (const std::string* field :
         {&mp3_.Title, &mp3_.Artist, &mp3_.Album, &mp3_.Year, &mp3_.Comment})
        evidence.texts.push_back(UpToNulBytes(*field));
    for (const TID3v2::Latin1Frame& frame : id3v2_.Latin1Texts)
        evidence.supporting.push_back(frame.bytes);
    evidence.fileName = NameStem(name);
    return GuessEncoding(evidence);
}

EncodingGuess SongFiles::Latin1Guess(std::string_view name) const {
    TextEvidence evidence;
    for (const TID3v2::Latin1Frame& frame : id3v2_.Latin1Texts)
        evidence.texts.push_back(frame.bytes);
    if (mp3_.HasTag)
        for (const std::string* field : {&mp3_.Title, &mp3_.Artist, &mp3_.Album, &mp3_.Comment})
            evidence.supporting.push_back(UpToNulBytes(*field));
    evidence.fileName = NameStem(name);
    return GuessEncoding(evidence);
}

std::u16string SongFiles::Latin1Text(const TID3v2::Text& field, TextEncoding encoding) const {
    if (!field.latin1 || !HasHighByte(field.bytes))
        return UpToNul(field.text);
    if (options_.latin1 == Latin1Frames::CodePage) {
        if (std::optional<std::u16string> decoded = codePage_->DecodeStrict(field.bytes))
            return UpToNul(*decoded);
        return UpToNul(field.text);
    }
    if (options_.latin1 == Latin1Frames::Latin1)
        return UpToNul(field.text);
    // As stored, the bytes are read as the Windows programs that wrote them meant: 0x92 is
    // "’", not an invisible control.
    return UpToNul(DecodeAs(encoding, field.bytes).value_or(field.text));
}

Format SongFiles::FormatOf(const std::string& path) {
    const Format format = songtidy::tags::FormatOfName(path);
    if (format != Format::Unknown)
        return format;
    // A file the user chose whose name claims no format is taken by its signature, for the
    // formats that have one.
    const Format content = Sniff(path);
    for (const songtidy::tags::FormatInfo& info : songtidy::tags::SongFormats())
        if (info.format == content && info.bySignature)
            return content;
    return Format::Unknown;
}

std::optional<SongInfo> SongFiles::Read(const std::string& path, SongError& error) {
    // A save killed part-way left its temporary file beside the song: the read of the song
    // clears it away, as a listing of its folder does.
    if (sweptFolders_.insert(std::string(DirectoryOf(path))).second)
        RemoveStaleSaveFiles(std::string(DirectoryOf(path)));
    opened_.reset();
    SongInfo info;
    info.format = FormatOf(path);
    error = SongError{};
    error.format = info.format;
    if (info.format == Format::Unknown)
        return std::nullopt;
    if (info.format != Format::Mp3)
        return ReadTagged(path, info.format, error);
    try {
        {
            // One open for both tags; most files of an old collection have no ID3v2 tag, and
            // the trailer's read says so.
            id3v2_.Reset();
            struct stat st {};
            songtidy::io::FileHandle file = songtidy::io::OpenRead(path, &st);
            if (!file.valid()) {
                error.error = errno;
                return std::nullopt;
            }
            opened_ = st;
            const songtidy::io::ReadCache blocks(file.get(),
                                                 static_cast<std::uint64_t>(st.st_size));
            // An MP3 may start with anything, but not with another format's signature: such a
            // file is said to be what it is, and no MP3 tag is ever written into it.
            if (const Format actual = songtidy::tags::FormatOfFile(file.get());
                actual != Format::Unknown && actual != Format::Mp3) {
                error.actual = actual;
                return std::nullopt;
            }
            if (!mp3_.ReadFromOpenFile(file.get(), st)) {
                Fail(error, mp3_);
                return std::nullopt;
            }
            if (mp3_.StartsWithId3v2 &&
                !id3v2_.ReadFromOpenFile(file.get(), static_cast<std::uint64_t>(st.st_size))) {
                Fail(error, id3v2_);
                return std::nullopt;
            }
        }
    } catch (const std::exception& raised) {
        error.Raised(raised);
        return std::nullopt;
    }
    return Compose(path);
}

SongInfo SongFiles::Compose(const std::string& path) {
    SongInfo info;
    info.format = Format::Mp3;
    std::fill_n(info.holds.begin(), kEditFields, true);
    // Only an ID3v2 tag holds these: a file without one holds them when a save adds one.
    info.holds[Index(Field::AlbumArtist)] = info.holds[Index(Field::Disc)] =
        id3v2_.HasTag || options_.addId3v2;
    info.file = mp3_.ReadState;
    const std::string_view name = FileNameOf(path);
    // The ID3v2 tag's Latin-1 frames are decided together, the trailer's texts together: each
    // tag was written by one program in one encoding.
    TextEncoding v2 = TextEncoding::AsStored;
    if (options_.latin1 == Latin1Frames::Auto && !id3v2_.Latin1Texts.empty())
        v2 = Latin1Guess(name).encoding;
    std::optional<TextEncoding> v1;
    if (autoPage_ && mp3_.HasTag)
        v1 = TrailerGuess(name).encoding;
    auto trailer = [&](const std::string& bytes) {
        const std::string_view text = UpToNulBytes(bytes);
        return v1 ? *DecodeAs(*v1, text) : FromTagBytes(bytes);
    };
    bool v2Shown = false, v1Shown = false;
    // Field by field, the ID3v2 text where the tag has that frame, else the trailer's.
    auto pick = [&](Id3v2Field field, const std::string* v1Bytes) {
        const TID3v2::Text& frame = id3v2_.Field(field);
        if (frame.present) {
            v2Shown = v2Shown || (frame.latin1 && HasHighByte(frame.bytes));
            return Latin1Text(frame, v2);
        }
        if (v1Bytes == nullptr)
            return std::u16string();
        v1Shown = v1Shown || HasHighByte(UpToNulBytes(*v1Bytes));
        return trailer(*v1Bytes);
    };
    info.texts.title = pick(Id3v2Field::Title, &mp3_.Title);
    info.texts.artist = pick(Id3v2Field::Artist, &mp3_.Artist);
    info.texts.album = pick(Id3v2Field::Album, &mp3_.Album);
    info.texts.year = pick(Id3v2Field::Year, &mp3_.Year);
    info.texts.comment = pick(Id3v2Field::Comment, &mp3_.Comment);
    const std::string track = std::to_string(mp3_.Track);
    info.texts.track = id3v2_.Field(Id3v2Field::Track).present
                           ? pick(Id3v2Field::Track, nullptr)
                           : std::u16string(track.begin(), track.end());
    info.genreEntry = mp3_.GenreID < GenreNames.size() ? mp3_.GenreID + 1 : 0;
    info.texts.genre = GenreName(mp3_.GenreID);
    if (id3v2_.Field(Id3v2Field::Genre).present) {
        info.texts.genre = pick(Id3v2Field::Genre, nullptr);
        const std::uint8_t id = Id3v1Genre(info.texts.genre);
        info.genreEntry = id < GenreNames.size() ? id + 1 : (info.texts.genre.empty() ? 0 : -1);
    }
    info.more[Index(Field::AlbumArtist) - kEditFields] = pick(Id3v2Field::AlbumArtist, nullptr);
    info.more[Index(Field::Disc) - kEditFields] = pick(Id3v2Field::Disc, nullptr);
    auto mark = [](TextEncoding encoding) {
        return encoding == TextEncoding::AsStored
                   ? std::string()
                   : " (" + std::string(EncodingName(encoding)) + ")";
    };
    if (id3v2_.HasTag)
        info.tagKinds = "ID3v2." + std::to_string(id3v2_.MajorVersion) + mark(v2);
    if (mp3_.HasTag)
        info.tagKinds += (info.tagKinds.empty() ? "ID3v1" : " + ID3v1") +
                         mark(v1.value_or(TextEncoding::AsStored));
    info.guessed = (v2Shown && v2 != TextEncoding::AsStored) ||
                   (v1Shown && v1 && *v1 != TextEncoding::AsStored);
    return info;
}

// A file nobody may write was made read-only on purpose: no save touches it, whoever runs the
// program (root may write it anyway, and a replacing save could put a writable file in its
// place).
void SongError::Raised(const std::exception& raised) {
    message = raised.what();
    if (const auto* text = dynamic_cast<const ETextTooLong*>(&raised)) {
        tooLong = text->field;
        limit = text->limit;
        limitInBytes = text->bytes;
    }
}

bool SongFiles::IsReadOnly(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

std::optional<SongSave> SongFiles::Open(const std::string& path, Format format, SongError& error,
                                        struct stat* info) {
    error = SongError{};
    error.format = format;
    std::optional<SongSave> save(std::in_place);
    save->path = path;
    struct stat st {};
    save->fd = songtidy::io::OpenReadWrite(path, &st);
    if (!save->fd.valid()) {
        error.error = errno == EACCES && IsReadOnly(path) ? kReadOnlyFile : errno;
        return std::nullopt;
    }
    // A read-only file is the user's choice: no save touches it, even where the system would
    // let us (the superuser).
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        error.error = kReadOnlyFile;
        return std::nullopt;
    }
    if (!songtidy::io::LockForSave(save->fd.get(), path, st, save->lock)) {
        error.error = errno;
        return std::nullopt;
    }
    save->asRead = songtidy::io::StateFrom(st);
    if (info != nullptr)
        *info = st;
    if (const Format actual = songtidy::tags::FormatOfFile(save->fd.get());
        actual != Format::Unknown && !songtidy::tags::Holds(format, actual)) {
        error.actual = actual;
        return std::nullopt;
    }
    return save;
}

bool SongFiles::CarryOut(SongSave& save, SongError& error) {
    if (!save.regions.Changes())
        return true;
    if (!songtidy::io::WriteRegions(save.fd.get(), save.asRead, {}, save.regions) ||
        !save.fd.close()) {
        error.error = errno;
        return false;
    }
    return true;
}

bool SongFiles::Write(const std::string& path, const EditValues& values, SongError& error) {
    std::optional<SongSave> save = PrepareWrite(path, values, error);
    return save && CarryOut(*save, error);
}

std::optional<SongSave> SongFiles::PrepareWrite(const std::string& path, const EditValues& values,
                                                SongError& error) {
    const Format format = FormatOf(path);
    if (format == Format::Mp3)
        return PrepareMp3(path, values, error);
    if (format != Format::Unknown)
        return PrepareTagged(path, format, values, error);
    error = SongError{};
    return std::nullopt;
}

std::optional<SongSave> SongFiles::PrepareMp3(const std::string& path, const EditValues& values,
                                              SongError& error) {
    struct stat st {};
    std::optional<SongSave> save = Open(path, Format::Mp3, error, &st);
    if (!save)
        return std::nullopt;
    try {
        // The one open reads both tags and writes them.
        if (!mp3_.ReadFromOpenFile(save->fd.get(), st)) {
            Fail(error, mp3_);
            return std::nullopt;
        }
        id3v2_.Reset();
        if (mp3_.StartsWithId3v2 && !id3v2_.ReadFromOpenFile(save->fd.get(), save->asRead.size)) {
            Fail(error, id3v2_);
            return std::nullopt;
        }
        // Only what the user changed is written: a field whose text is what the file already
        // shows keeps its frame and its trailer bytes as they are, whatever encoding they were
        // read in.
        const SongInfo shown = Compose(path);
        EditValues changed;
        bool any = false;
        for (std::size_t f = 0; f < songtidy::tags::kFieldCount; ++f) {
            if (!shown.holds[f])
                continue;
            const std::u16string& now = shown.Text(songtidy::tags::FieldAt(f));
            std::optional<std::u16string> text =
                ChangedText(songtidy::tags::FieldAt(f), values[f], now);
            if (!text)
                continue;
            changed[f] = std::move(text);
            any = true;
        }
        if (!any)
            return save;
        auto value = [&changed](EditField field) -> const std::optional<std::u16string>& {
            return changed[static_cast<std::size_t>(field)];
        };
        // New trailer texts go in the trailer's own encoding where it is Big5.
        const TextEncoding family = shown.tagKinds.find("(Big5)") != std::string::npos
                                        ? TextEncoding::Big5
                                        : TextEncoding::Gbk;
        TID3v2::Texts texts;
        auto both = [&](EditField field, Id3v2Field v2, void (TIDmp3::*set)(std::string_view),
                        std::size_t limit) {
            if (!value(field))
                return;
            (mp3_.*set)(ToTagBytes(*value(field), limit, family));
            texts[static_cast<std::size_t>(v2)] = *value(field);
        };
        both(EditField::Title, Id3v2Field::Title, &TIDmp3::SetTitle, 30);
        both(EditField::Artist, Id3v2Field::Artist, &TIDmp3::SetArtist, 30);
        both(EditField::Album, Id3v2Field::Album, &TIDmp3::SetAlbum, 30);
        both(EditField::Year, Id3v2Field::Year, &TIDmp3::SetYear, 4);
        both(EditField::Comment, Id3v2Field::Comment, &TIDmp3::SetComment, 30);
        if (value(EditField::Track)) {
            std::u16string track = *value(EditField::Track);
            mp3_.SetTrack(Id3v1Track(track));
            if (NoTrack(track))
                track.clear();
            texts[static_cast<std::size_t>(Id3v2Field::Track)] = track;
        }
        if (value(EditField::Genre)) {
            const std::u16string& genre = *value(EditField::Genre);
            mp3_.SetGenreID(Id3v1Genre(genre));
            texts[static_cast<std::size_t>(Id3v2Field::Genre)] = genre;
        }
        for (const auto& [field, v2] : {std::pair{Field::AlbumArtist, Id3v2Field::AlbumArtist},
                                        std::pair{Field::Disc, Id3v2Field::Disc}})
            if (value(field))
                texts[static_cast<std::size_t>(v2)] = *value(field);
        // A malformed ID3v2 tag raises here, before anything is written: the whole file stays
        // as it was, trailer included.
        songtidy::io::TagRegions& regions = save->regions;
        id3v2_.Render(save->fd.get(), save->asRead.size, texts, options_.addId3v2, regions);
        // A file that carries an ID3v2 tag and no trailer keeps having none: a trailer of only
        // this save's fields would show players that read it a half-empty tag.
        if (shown.tagKinds.rfind("ID3v2", 0) == 0 && !mp3_.HasTag && !options_.addId3v1)
            return save;
        if (mp3_.HasTag) {
            regions.oldTail.resize(128);
            if (regions.oldHead.size() + 128 > save->asRead.size ||
                !songtidy::io::ReadAt(save->fd.get(), save->asRead.size - 128,
                                      regions.oldTail.data(), 128)) {
                error.error = errno != 0 ? errno : EIO;
                return std::nullopt;
            }
        }
        regions.tail = mp3_.RenderTrailer();
        return save;
    } catch (const std::exception& raised) {
        error.Raised(raised);
        return std::nullopt;
    }
}

songtidy::tags::TaggedFile& SongFiles::Unit(Format format) {
    std::unique_ptr<songtidy::tags::TaggedFile>& unit = units_[format];
    if (!unit)
        unit = songtidy::tags::NewTaggedFile(format);
    return *unit;
}

std::u16string SongFiles::StoredTextOf(const songtidy::tags::StoredText& stored,
                                       TextEncoding encoding) const {
    if (!stored.undeclared)
        return UpToNul(stored.text);
    const std::string_view bytes = UpToNulBytes(*stored.undeclared);
    if (!autoPage_) {
        if (std::optional<std::u16string> decoded = codePage_->DecodeStrict(bytes))
            return *decoded;
        return western_->Decode(bytes);
    }
    return DecodeAs(encoding, bytes).value_or(*DecodeAs(TextEncoding::AsStored, bytes));
}

std::optional<SongInfo> SongFiles::ReadTagged(const std::string& path, Format format,
                                              SongError& error) {
    struct stat st {};
    songtidy::io::FileHandle file = songtidy::io::OpenRead(path, &st);
    if (!file.valid()) {
        error.error = errno;
        return std::nullopt;
    }
    opened_ = st;
    songtidy::tags::TaggedFile& unit = Unit(format);
    const songtidy::io::ReadCache blocks(file.get(), static_cast<std::uint64_t>(st.st_size));
    try {
        if (!unit.ReadFromOpenFile(file.get(), st)) {
            error.error = unit.ErrorCode();
            // Bytes of another format are said to be that; a damaged file of its own format
            // is no file of it this program can read.
            if (const Format actual = songtidy::tags::FormatOfFile(file.get());
                error.error == 0 && !songtidy::tags::Holds(format, actual))
                error.actual = actual;
            return std::nullopt;
        }
    } catch (const std::exception& raised) {
        error.Raised(raised);
        return std::nullopt;
    }
    return TaggedInfo(path, format, unit);
}

SongInfo SongFiles::TaggedInfo(const std::string& path, Format format,
                               const songtidy::tags::TaggedFile& unit) const {
    SongInfo info;
    info.format = format;
    info.file = unit.StateRead();
    for (std::size_t f = 0; f < songtidy::tags::kFieldCount; ++f)
        info.holds[f] = unit.Holds(songtidy::tags::FieldAt(f));
    info.genreEntry = -1;
    // Texts that are not in the encoding the format declares (comments an old program wrote in
    // GBK) are read together, as one tag written in one encoding.
    std::array<std::optional<songtidy::tags::StoredText>, songtidy::tags::kFieldCount> stored;
    TextEvidence evidence;
    for (std::size_t f = 0; f < songtidy::tags::kFieldCount; ++f) {
        stored[f] = unit.Get(songtidy::tags::FieldAt(f));
        if (f < kEditFields && stored[f] && stored[f]->undeclared)
            evidence.texts.push_back(*stored[f]->undeclared);
    }
    TextEncoding encoding = TextEncoding::AsStored;
    if (autoPage_ && !evidence.texts.empty()) {
        evidence.fileName = NameStem(FileNameOf(path));
        encoding = GuessEncoding(evidence).encoding;
    }
    for (std::size_t f = 0; f < songtidy::tags::kFieldCount; ++f)
        if (stored[f])
            (f < kEditFields ? info.texts.Of(songtidy::tags::FieldAt(f))
                             : info.more[f - kEditFields]) = StoredTextOf(*stored[f], encoding);
    info.tagKinds = unit.Kinds();
    if (autoPage_ && !evidence.texts.empty()) {
        info.tagKinds += " (" + std::string(EncodingName(encoding)) + ")";
        info.guessed = true;
    }
    return info;
}

std::optional<SongSave>
SongFiles::PrepareTaggedSave(const std::string& path, Format format, SongError& error,
                             const std::function<bool(songtidy::tags::TaggedFile&)>& change) {
    struct stat st {};
    std::optional<SongSave> save = Open(path, format, error, &st);
    if (!save)
        return std::nullopt;
    songtidy::tags::TaggedFile& unit = Unit(format);
    try {
        if (!unit.ReadFromOpenFile(save->fd.get(), st)) {
            error.error = unit.ErrorCode();
            return std::nullopt;
        }
        if (change(unit) && !unit.Render(save->fd.get(), save->regions)) {
            error.error = unit.ErrorCode();
            return std::nullopt;
        }
    } catch (const std::exception& raised) {
        error.Raised(raised);
        return std::nullopt;
    }
    return save;
}

std::optional<SongSave> SongFiles::PrepareTagged(const std::string& path, Format format,
                                                 const EditValues& values, SongError& error) {
    return PrepareTaggedSave(path, format, error, [&](songtidy::tags::TaggedFile& unit) {
        // Only what the user changed is written: a text that is what the file already shows
        // keeps its bytes, whatever encoding they were read in.
        const SongInfo shown = TaggedInfo(path, format, unit);
        bool any = false;
        for (std::size_t f = 0; f < songtidy::tags::kFieldCount; ++f) {
            const Field field = songtidy::tags::FieldAt(f);
            if (!unit.Holds(field))
                continue;
            std::optional<std::u16string> text = ChangedText(field, values[f], shown.Text(field));
            if (!text)
                continue;
            if (field == Field::Track && NoTrack(*text))
                text->clear();
            unit.Set(field, *text);
            any = true;
        }
        return any;
    });
}

std::optional<SongRepair> SongFiles::TaggedRepairOf(const std::string& path, Format format,
                                                    std::optional<TextEncoding> from) {
    struct stat st {};
    songtidy::io::FileHandle file = songtidy::io::OpenRead(path, &st);
    songtidy::tags::TaggedFile& unit = Unit(format);
    try {
        if (!file.valid() || !unit.ReadFromOpenFile(file.get(), st))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt; // a file that cannot be read is not repaired either
    }
    // Every text in an undeclared encoding, the fields' and the others', read in one encoding.
    const std::vector<songtidy::tags::UndeclaredText> undeclared = unit.Undeclared();
    if (undeclared.empty())
        return std::nullopt;
    SongRepair repair;
    if (autoPage_ || from) {
        TextEvidence evidence;
        for (const songtidy::tags::UndeclaredText& text : undeclared)
            evidence.texts.push_back(text.bytes);
        evidence.fileName = NameStem(FileNameOf(path));
        Decide(repair, GuessEncoding(evidence), from);
    } else {
        repair.encoding = FamilyOf(codePage_->name());
    }
    if (repair.encoding == TextEncoding::AsStored)
        return std::nullopt;
    for (const songtidy::tags::UndeclaredText& text : undeclared)
        if (std::optional<std::u16string> to = DecodeAs(repair.encoding, text.bytes))
            repair.lines.push_back({text.key, Latin1(text.bytes), UpToNul(*to)});
    if (repair.lines.empty())
        return std::nullopt;
    return repair;
}

std::optional<SongSave> SongFiles::PrepareTaggedRepair(const std::string& path, Format format,
                                                       const SongRepair& repair, SongError& error) {
    const TextEncoding encoding = repair.encoding;
    return PrepareTaggedSave(path, format, error, [encoding](songtidy::tags::TaggedFile& unit) {
        return encoding != TextEncoding::AsStored &&
               unit.Reencode(
                   [encoding](std::string_view bytes) { return DecodeAs(encoding, bytes); });
    });
}

std::optional<SongRepair> SongFiles::RepairOf(const std::string& path,
                                              std::optional<TextEncoding> from) {
    if (from == TextEncoding::AsStored)
        return std::nullopt;
    const Format format = FormatOf(path);
    if (format == Format::Unknown)
        return std::nullopt;
    if (format != Format::Mp3)
        return TaggedRepairOf(path, format, from);
    try {
        if (!mp3_.ReadFromFile(path) || !id3v2_.ReadFromFile(path))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt; // a file that cannot be read is not repaired either
    }
    const std::string_view name = FileNameOf(path);
    SongRepair repair;
    auto decide = [&](const EncodingGuess& guess) { Decide(repair, guess, from); };
    if (!id3v2_.Latin1Texts.empty()) {
        decide(Latin1Guess(name));
        if (repair.encoding == TextEncoding::AsStored)
            return std::nullopt;
        for (const TID3v2::Latin1Frame& frame : id3v2_.Latin1Texts)
            if (std::optional<std::u16string> to = DecodeAs(repair.encoding, frame.bytes))
                repair.lines.push_back({frame.id, Latin1(frame.bytes), UpToNul(*to)});
        if (repair.lines.empty())
            return std::nullopt;
        return repair;
    }
    if (id3v2_.HasTag || !mp3_.HasTag)
        return std::nullopt;
    // Only a trailer: its texts go into a new ID3v2.3 tag as Unicode, where they are more than
    // Western text players already show right.
    const std::string* v1[] = {&mp3_.Title, &mp3_.Artist, &mp3_.Album, &mp3_.Year, &mp3_.Comment};
    if (autoPage_ || from) {
        decide(TrailerGuess(name));
    } else {
        repair.encoding = FamilyOf(codePage_->name());
        const bool codePageText = std::any_of(std::begin(v1), std::end(v1), [this](auto* t) {
            const std::optional<std::u16string> decoded = codePage_->DecodeStrict(UpToNulBytes(*t));
            return HasHighByte(UpToNulBytes(*t)) && decoded && HasCjk(*decoded);
        });
        if (!codePageText)
            return std::nullopt;
    }
    if (repair.encoding == TextEncoding::AsStored)
        return std::nullopt;
    repair.newTag = true;
    for (std::size_t f = 0; f < 5; ++f) {
        const std::string_view bytes = UpToNulBytes(*v1[f]);
        std::optional<std::u16string> text = autoPage_ || from
                                                 ? DecodeAs(repair.encoding, bytes)
                                                 : std::optional(FromTagBytes(*v1[f]));
        if (!text)
            return std::nullopt; // the chosen encoding cannot read this trailer
        if (text->empty())
            continue;
        if (HasHighByte(bytes))
            repair.lines.push_back(
                {kTrailerFields[f], *DecodeAs(TextEncoding::AsStored, bytes), *text});
        repair.texts[f] = std::move(*text);
    }
    if (repair.lines.empty())
        return std::nullopt;
    if (mp3_.Track != 0) {
        const std::string track = std::to_string(mp3_.Track);
        repair.texts[static_cast<std::size_t>(Id3v2Field::Track)] =
            std::u16string(track.begin(), track.end());
    }
    if (mp3_.GenreID < GenreNames.size())
        repair.texts[static_cast<std::size_t>(Id3v2Field::Genre)] = GenreName(mp3_.GenreID);
    return repair;
}

bool SongFiles::ApplyRepair(const std::string& path, const SongRepair& repair, SongError& error) {
    std::optional<SongSave> save = PrepareRepair(path, repair, error);
    return save && CarryOut(*save, error);
}

std::optional<SongSave> SongFiles::PrepareRepair(const std::string& path, const SongRepair& repair,
                                                 SongError& error) {
    if (const Format format = FormatOf(path); format != Format::Mp3)
        return PrepareTaggedRepair(path, format, repair, error);
    std::optional<SongSave> save = Open(path, Format::Mp3, error);
    if (!save || repair.encoding == TextEncoding::AsStored)
        return save;
    try {
        const TextEncoding encoding = repair.encoding;
        if (repair.newTag)
            id3v2_.Render(save->fd.get(), save->asRead.size, repair.texts, true, save->regions);
        else
            id3v2_.Render(save->fd.get(), save->asRead.size, {}, false, save->regions,
                          [encoding](std::string_view bytes) { return DecodeAs(encoding, bytes); });
        return save;
    } catch (const std::exception& raised) {
        error.Raised(raised);
    }
    return std::nullopt;
}

} // namespace core
