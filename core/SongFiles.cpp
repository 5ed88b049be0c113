#include "SongFiles.h"

#include "EditRules.h"
#include "FileNames.h"
#include "IniFile.h"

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

// Whether a trailer text is code-page text that holds Chinese (or other CJK) characters: such
// a text shows right only where the player happens to use the same code page.
bool CodePageText(const std::string& bytes, const CodePage& codePage) {
    const std::string_view text(bytes.data(), std::min(bytes.size(), bytes.find('\0')));
    if (IsValidUtf8(text) && std::all_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x80;
        }))
        return false;
    const std::optional<std::u16string> decoded = codePage.DecodeStrict(text);
    return decoded && HasCjk(*decoded);
}

template <class Tag>
void Fail(SongError& error, const Tag& tag) {
    error.error = tag.LastError;
}

} // namespace

SongOptions SongOptions::FromSettings(const IniFile& settings) {
    SongOptions options;
    options.codePage = settings.ReadString("Form", "CodePage", "GB18030");
    const std::string latin1 = settings.ReadString("Form", "Id3v2Latin1", "auto");
    options.latin1 = latin1 == "latin1"     ? Latin1Frames::Latin1
                     : latin1 == "codepage" ? Latin1Frames::CodePage
                                            : Latin1Frames::Auto;
    options.addId3v2 = settings.ReadInteger("Form", "AddId3v2", 0) != 0;
    return options;
}

SongFiles::SongFiles(const SongOptions& options)
    : options_(options), codePage_(std::make_unique<CodePage>(options.codePage)),
      western_(std::make_unique<CodePage>("WINDOWS-1252")) {}

SongFiles::~SongFiles() = default;

bool SongFiles::IsMp3(std::string_view path) {
    return FileKind(path) == ".MP3";
}

std::u16string SongFiles::FromTagBytes(const std::string& bytes) const {
    const std::string_view text(bytes.data(), std::min(bytes.size(), bytes.find('\0')));
    if (std::optional<std::u16string> decoded = codePage_->DecodeStrict(text))
        return *decoded;
    return western_->Decode(text);
}

std::string SongFiles::ToTagBytes(std::u16string_view text, std::size_t limit) const {
    return codePage_->CutToLimit(codePage_->Encode(TrimBlanks(text)), limit);
}

CodePageDecoder SongFiles::Decoder() const {
    const CodePage* page = codePage_.get();
    return [page](std::string_view bytes) { return page->DecodeStrict(bytes); };
}

std::optional<SongInfo> SongFiles::Read(const std::string& path, SongError& error) {
    SongInfo info;
    info.mp3 = IsMp3(path);
    error = SongError{0, info.mp3, {}};
    try {
        if (info.mp3) {
            // One open for both tags; most files of an old collection have no ID3v2 tag, and
            // the trailer's read says so.
            id3v2_.Reset();
            struct stat st {};
            songtidy::io::FileHandle file = songtidy::io::OpenRead(path, &st);
            if (!file.valid()) {
                error.error = errno;
                return std::nullopt;
            }
            if (!mp3_.ReadFromOpenFile(file.get(), st)) {
                Fail(error, mp3_);
                return std::nullopt;
            }
            if (mp3_.StartsWithId3v2 &&
                !id3v2_.ReadFromOpenFile(file.get(), static_cast<std::uint64_t>(st.st_size),
                                         Decoder(), options_.latin1)) {
                Fail(error, id3v2_);
                return std::nullopt;
            }
        } else if (!wma_.ReadFromFile(path)) {
            Fail(error, wma_);
            return std::nullopt;
        }
    } catch (const std::exception& raised) {
        error.message = raised.what();
        return std::nullopt;
    }
    info.file = info.mp3 ? mp3_.ReadState : wma_.ReadState; // as the read's own look found it
    if (!info.mp3) {
        info.texts = {UpToNul(wma_.Title), UpToNul(wma_.Author),      UpToNul(wma_.Album),
                      UpToNul(wma_.Year),  UpToNul(wma_.Description), UpToNul(wma_.TrackNumber),
                      UpToNul(wma_.Genre)};
        info.genreEntry = -1;
        info.copyright = UpToNul(wma_.Copyright);
        info.url = UpToNul(wma_.URL);
        info.encodedBy = UpToNul(wma_.EncodedBy);
        info.lyrics = UpToNul(wma_.Lyrics);
        info.userUrl = UpToNul(wma_.UserWebURL);
        info.version = UpToNul(wma_.SDKVersion);
        info.composer = UpToNul(wma_.Composer);
        return info;
    }
    // Field by field, the ID3v2 text where the tag has that frame, else the trailer's.
    auto pick = [this](Id3v2Field field, std::u16string v1) {
        const TID3v2::Text& v2 = id3v2_.Field(field);
        return v2.present ? UpToNul(v2.text) : v1;
    };
    info.texts.title = pick(Id3v2Field::Title, FromTagBytes(mp3_.Title));
    info.texts.artist = pick(Id3v2Field::Artist, FromTagBytes(mp3_.Artist));
    info.texts.album = pick(Id3v2Field::Album, FromTagBytes(mp3_.Album));
    info.texts.year = pick(Id3v2Field::Year, FromTagBytes(mp3_.Year));
    info.texts.comment = pick(Id3v2Field::Comment, FromTagBytes(mp3_.Comment));
    const std::string track = std::to_string(mp3_.Track);
    info.texts.track = pick(Id3v2Field::Track, std::u16string(track.begin(), track.end()));
    info.genreEntry = mp3_.GenreID < GenreNames.size() ? mp3_.GenreID + 1 : 0;
    info.texts.genre = GenreName(mp3_.GenreID);
    if (id3v2_.Field(Id3v2Field::Genre).present) {
        info.texts.genre = id3v2_.Field(Id3v2Field::Genre).text;
        const std::uint8_t id = Id3v1Genre(info.texts.genre);
        info.genreEntry = id < GenreNames.size() ? id + 1 : (info.texts.genre.empty() ? 0 : -1);
    }
    if (id3v2_.HasTag)
        info.tagKinds = "ID3v2." + std::to_string(id3v2_.MajorVersion);
    if (mp3_.HasTag)
        info.tagKinds += info.tagKinds.empty() ? "ID3v1" : " + ID3v1";
    return info;
}

bool SongFiles::Write(const std::string& path, const EditValues& values, SongError& error) {
    // Only a name ending in exactly ".mp3" is saved as MP3; ".mp3x" goes through the ASF unit,
    // which refuses it.
    const std::string_view name = FileNameOf(path);
    const std::size_t dot = name.rfind('.');
    const bool mp3 = IsMp3(path) && dot != std::string_view::npos && name.size() - dot == 4;
    error = SongError{0, mp3, {}};
    auto value = [&](EditField field) -> const std::optional<std::u16string>& {
        return values[static_cast<std::size_t>(field)];
    };
    try {
        if (!mp3) {
            if (!wma_.ReadFromFile(path)) {
                Fail(error, wma_);
                return false;
            }
            const std::pair<EditField, void (TIDwma::*)(std::u16string_view)> setters[] = {
                {EditField::Artist, &TIDwma::SetAuthor},
                {EditField::Album, &TIDwma::SetAlbum},
                {EditField::Year, &TIDwma::SetYear},
                {EditField::Comment, &TIDwma::SetDescription},
                {EditField::Title, &TIDwma::SetTitle},
                {EditField::Track, &TIDwma::SetTrackNumber},
                {EditField::Genre, &TIDwma::SetGenre}};
            for (const auto& [field, set] : setters)
                if (value(field))
                    (wma_.*set)(Trimmed(*value(field)));
            if (!wma_.SaveToFile(path)) {
                Fail(error, wma_);
                return false;
            }
            return true;
        }
        // One open for both tags where the file may be written to: the trailer is read, and
        // both tags written, through it (a read-only file takes the slower way, each tag
        // opening it as it needs).
        struct stat st {};
        songtidy::io::FileHandle file = songtidy::io::OpenReadWrite(path, &st);
        if (file.valid() ? !mp3_.ReadFromOpenFile(file.get(), st) : !mp3_.ReadFromFile(path)) {
            Fail(error, mp3_);
            return false;
        }
        TID3v2::Texts texts;
        auto both = [&](EditField field, Id3v2Field v2, void (TIDmp3::*set)(std::string_view),
                        std::size_t limit) {
            if (!value(field))
                return;
            (mp3_.*set)(ToTagBytes(*value(field), limit));
            texts[static_cast<std::size_t>(v2)] = Trimmed(*value(field));
        };
        both(EditField::Title, Id3v2Field::Title, &TIDmp3::SetTitle, 30);
        both(EditField::Artist, Id3v2Field::Artist, &TIDmp3::SetArtist, 30);
        both(EditField::Album, Id3v2Field::Album, &TIDmp3::SetAlbum, 30);
        both(EditField::Year, Id3v2Field::Year, &TIDmp3::SetYear, 4);
        both(EditField::Comment, Id3v2Field::Comment, &TIDmp3::SetComment, 30);
        if (value(EditField::Track)) {
            std::u16string track = Trimmed(*value(EditField::Track));
            mp3_.SetTrack(Id3v1Track(track));
            if (ParseTrackNumber(track).value_or(0) <= 0 && track.find(u'/') == track.npos)
                track.clear(); // "0" is no track
            texts[static_cast<std::size_t>(Id3v2Field::Track)] = track;
        }
        if (value(EditField::Genre)) {
            const std::u16string genre = Trimmed(*value(EditField::Genre));
            mp3_.SetGenreID(Id3v1Genre(genre));
            texts[static_cast<std::size_t>(Id3v2Field::Genre)] = genre;
        }
        // The ID3v2 tag first: one that cannot be written (a malformed one raises) leaves the
        // whole file as it was, trailer included.
        bool replaced = true;
        if (file.valid()
                ? !id3v2_.SaveToOpenFile(file.get(), true, st, path, texts, Decoder(),
                                         options_.latin1, options_.addId3v2, replaced)
                : !id3v2_.SaveToFile(path, texts, Decoder(), options_.latin1, options_.addId3v2)) {
            Fail(error, id3v2_);
            return false;
        }
        // A tag that grew came with a new file, which the trailer goes into by its name.
        if (file.valid() && !replaced) {
            if (!mp3_.SaveToOpenFile(file.get(), st) || !file.close()) {
                if (mp3_.LastError == 0)
                    mp3_.LastError = errno;
                Fail(error, mp3_);
                return false;
            }
            return true;
        }
        if (!mp3_.SaveToFile(path)) {
            Fail(error, mp3_);
            return false;
        }
        return true;
    } catch (const std::exception& raised) {
        error.message = raised.what();
        return false;
    }
}

std::optional<SongFiles::Repair> SongFiles::RepairOf(const std::string& path) {
    if (!IsMp3(path))
        return std::nullopt;
    try {
        if (!mp3_.ReadFromFile(path) || !id3v2_.ReadFromFile(path, Decoder(), options_.latin1))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt; // a file that cannot be read is not repaired either
    }
    if (id3v2_.NeedsRepair)
        return Repair{};
    const std::string* v1[] = {&mp3_.Title, &mp3_.Artist, &mp3_.Album, &mp3_.Year, &mp3_.Comment};
    if (id3v2_.HasTag || !mp3_.HasTag ||
        std::none_of(std::begin(v1), std::end(v1),
                     [this](const std::string* t) { return CodePageText(*t, *codePage_); }))
        return std::nullopt;
    // Only a trailer in the code page: the same texts go into a new ID3v2.3 tag as Unicode.
    Repair repair;
    repair.newTag = true;
    for (std::size_t f = 0; f < 5; ++f) {
        std::u16string text = FromTagBytes(*v1[f]);
        if (!text.empty())
            repair.texts[f] = std::move(text);
    }
    if (mp3_.Track != 0) {
        const std::string track = std::to_string(mp3_.Track);
        repair.texts[static_cast<std::size_t>(Id3v2Field::Track)] =
            std::u16string(track.begin(), track.end());
    }
    if (mp3_.GenreID < GenreNames.size())
        repair.texts[static_cast<std::size_t>(Id3v2Field::Genre)] = GenreName(mp3_.GenreID);
    return repair;
}

bool SongFiles::ApplyRepair(const std::string& path, const Repair& repair, SongError& error) {
    error = SongError{0, true, {}};
    try {
        if (id3v2_.SaveToFile(path, repair.texts, Decoder(), options_.latin1, true))
            return true;
        Fail(error, id3v2_);
    } catch (const std::exception& raised) {
        error.message = raised.what();
    }
    return false;
}

} // namespace core
