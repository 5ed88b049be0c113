#include "SongFiles.h"

#include "CueSheet.h"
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

std::string_view UpToNulBytes(const std::string& bytes) {
    return std::string_view(bytes.data(), std::min(bytes.size(), bytes.find('\0')));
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

// A field stored as Unicode whose text is a Windows-1252 reading of other bytes, and those bytes.
struct LatinText {
    Field field;
    std::u16string text;
    std::string bytes;
};

// Each slot's texts of that kind: an old program read GBK, Big5 or UTF-8 bytes as Windows-1252
// and saved what it read as Unicode.
std::vector<std::vector<LatinText>> LatinTexts(const songtidy::tags::TaggedFile& unit,
                                               std::size_t slots) {
    std::vector<std::vector<LatinText>> texts(slots);
    for (std::size_t f = 0; f < songtidy::tags::kFieldCount; ++f) {
        const Field field = songtidy::tags::FieldAt(f);
        std::optional<songtidy::tags::StoredText> stored = unit.Get(field);
        if (!stored || stored->undeclared || stored->slot >= slots)
            continue;
        std::u16string text = UpToNul(stored->text);
        if (std::optional<std::string> bytes = LatinBytesOf(text))
            texts[stored->slot].push_back({field, std::move(text), std::move(*bytes)});
    }
    return texts;
}

// Whether the file's second tag (an MP3's trailer beside its ID3v2 tag), which holds bytes in
// no declared encoding, has no text the first tag lacks once `repair` is written: each of its
// texts, read in `trailer`, begins the first tag's text of that field (a trailer cuts texts at
// 30 bytes). Only a trailer with some garbled bytes counts.
bool SecondTagHeld(const songtidy::tags::TaggedFile& unit,
                   const std::vector<songtidy::tags::TagSlot>& slots, const SongRepair& repair,
                   TextEncoding trailer) {
    if (slots.size() < 2 || slots[0].kind.empty() || slots[1].kind.empty() || slots[1].repaired)
        return false;
    bool garbled = false;
    for (std::size_t f = 0; f < songtidy::tags::kRowFieldCount; ++f) {
        const Field field = songtidy::tags::FieldAt(f);
        const std::optional<songtidy::tags::StoredText> second = unit.GetIn(field, 1);
        if (!second)
            continue;
        garbled = garbled || second->undeclared.has_value();
        const std::optional<std::u16string> text =
            second->undeclared ? DecodeAs(trailer, UpToNulBytes(*second->undeclared))
                               : std::optional(UpToNul(second->text));
        if (!text)
            return false;
        const std::u16string_view held = TrimBlanks(*text);
        if (held.empty() || (field == Field::Track && held == u"0"))
            continue;
        const std::optional<songtidy::tags::StoredText> first = unit.GetIn(field, 0);
        if (!first)
            return false;
        std::optional<std::u16string> now = UpToNul(first->text);
        if (first->undeclared)
            now = DecodeAs(repair.encoding, *first->undeclared);
        else if (std::find(repair.unicodeFields.begin(), repair.unicodeFields.end(), field) !=
                 repair.unicodeFields.end())
            if (const std::optional<std::string> bytes = LatinBytesOf(*now))
                now = DecodeAs(repair.encoding, *bytes);
        if (!now || !TrimBlanks(*now).starts_with(held))
            return false;
    }
    return garbled;
}

// The guess on a slot's texts of that kind, decided together as one program wrote them.
EncodingGuess GuessLatinTexts(const std::vector<LatinText>& texts, std::string_view stem) {
    TextEvidence evidence;
    for (const LatinText& text : texts)
        evidence.texts.push_back(text.bytes);
    evidence.fileName = stem;
    return GuessEncoding(evidence);
}

} // namespace

const std::u16string& SongInfo::Text(Field field) const {
    const std::size_t f = songtidy::tags::Index(field);
    return f < kEditFields ? texts.Of(field) : more[f - kEditFields];
}

std::string SongOptions::Key() const {
    return codePage + "/" + std::to_string(static_cast<int>(latin1)) + "/" +
           (addId3v2 ? "1" : "0") + (addId3v1 ? "1" : "0") + (cueBom ? "1" : "0");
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
    options.cueBom = settings.ReadInteger("Form", "CueBom", 0) != 0;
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
    if (!autoPage_ || IsValidUtf8(bytes))
        return core::DisplayName(bytes, *codePage_);
    return ShownByParts(bytes, [](std::string_view name) {
        const std::optional<NameReading> reading = ReadName(name);
        return reading ? reading->text : EscapedName(name);
    });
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
    const std::optional<NameReading> reading = ReadName(name);
    if (!reading || reading->encoding == TextEncoding::Utf8)
        return std::nullopt;
    return ToUtf8(reading->text);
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

std::optional<SongInfo> SongFiles::Read(const std::string& path, Reason& error) {
    // A save killed part-way left its temporary file beside the song: the read of the song
    // clears it away, as a listing of its folder does.
    if (sweptFolders_.insert(std::string(DirectoryOf(path))).second)
        RemoveStaleSaveFiles(std::string(DirectoryOf(path)));
    opened_.reset();
    SongInfo info;
    info.format = FormatOf(path);
    error = Reason{};
    if (info.format == Format::Unknown) {
        error = Why::NotASong;
        return std::nullopt;
    }
    return ReadTagged(path, info.format, error);
}

// A file nobody may write was made read-only on purpose: no save touches it, whoever runs the
// program (root may write it anyway, and a replacing save could put a writable file in its
// place).
bool SongFiles::IsReadOnly(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

std::optional<SongSave> SongFiles::Open(const std::string& path, Format format, Reason& error,
                                        struct stat* info) {
    error = Reason{};
    std::optional<SongSave> save(std::in_place);
    save->path = path;
    struct stat st {};
    save->fd = songtidy::io::OpenReadWrite(path, &st);
    if (!save->fd.valid()) {
        error = errno == EACCES && IsReadOnly(path) ? Reason(Why::ReadOnly)
                                                    : Reason::OfErrno(errno, format);
        return std::nullopt;
    }
    // A read-only file is the user's choice: no save touches it, even where the system would
    // let us (the superuser).
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        error = Why::ReadOnly;
        return std::nullopt;
    }
    if (!songtidy::io::LockForSave(save->fd.get(), path, st, save->lock)) {
        error = Reason::OfErrno(errno, format);
        return std::nullopt;
    }
    save->asRead = songtidy::io::StateFrom(st);
    if (info != nullptr)
        *info = st;
    return save;
}

bool SongFiles::CarryOut(SongSave& save, Reason& error) {
    if (!save.regions.Changes())
        return true;
    if (!songtidy::io::WriteRegions(save.fd.get(), save.asRead, {}, save.regions) ||
        !save.fd.close()) {
        error = Reason::OfErrno(errno);
        return false;
    }
    return true;
}

std::optional<SongSave> SongFiles::PrepareWrite(const std::string& path, const EditValues& values,
                                                Reason& error) {
    const Format format = FormatOf(path);
    if (format != Format::Unknown)
        return PrepareTagged(path, format, error, std::nullopt,
                             [&](const SongInfo& shown) { return ChangesOf(shown, values); });
    error = Why::NotASong;
    return std::nullopt;
}

std::optional<SongSave> SongFiles::PrepareEdit(const std::string& path, const EditStep& step,
                                               Reason& error) {
    const Format format = FormatOf(path);
    if (format == Format::Unknown) {
        error = Why::NotASong;
        return std::nullopt;
    }
    return PrepareTagged(path, format, error, step.planned,
                         [&](const SongInfo&) { return step.changes; });
}

std::vector<FieldChange> SongFiles::ChangesOf(const SongInfo& shown, const EditValues& values) {
    std::vector<FieldChange> changes;
    for (std::size_t f = 0; f < songtidy::tags::kFieldCount; ++f) {
        const Field field = songtidy::tags::FieldAt(f);
        if (!shown.holds[f])
            continue;
        const std::u16string& now = shown.Text(field);
        std::optional<std::u16string> text = ChangedText(field, values[f], now);
        if (!text)
            continue;
        if (field == Field::Track && NoTrack(*text))
            text->clear();
        changes.push_back({field, UpToNul(now), std::move(*text)});
    }
    return changes;
}

songtidy::tags::TaggedFile& SongFiles::Unit(Format format) {
    std::unique_ptr<songtidy::tags::TaggedFile>& unit = units_[format];
    if (!unit) {
        unit = songtidy::tags::NewTaggedFile(format);
        unit->Choose({options_.addId3v2, options_.addId3v1});
    }
    return *unit;
}

std::size_t SongFiles::ByteLimit(Format format, Field field) {
    return format == Format::Unknown ? 0 : Unit(format).ByteLimit(field);
}

std::vector<SongFiles::SlotReading>
SongFiles::SlotReadings(const std::string& path, const songtidy::tags::TaggedFile& unit) const {
    const std::vector<songtidy::tags::TagSlot> slots = unit.Slots();
    std::vector<SlotReading> readings(slots.size());
    const std::vector<songtidy::tags::UndeclaredText> undeclared = unit.Undeclared();
    const std::string_view stem = NameStem(FileNameOf(path));
    // Unicode texts that are Windows-1252 readings say nothing of the code page: they are
    // guessed whatever the settings name.
    const std::vector<std::vector<LatinText>> latin = LatinTexts(unit, slots.size());
    for (std::size_t s = 0; s < slots.size(); ++s)
        if (!latin[s].empty())
            readings[s].unicode = GuessLatinTexts(latin[s], stem).encoding;
    for (std::size_t s = 0; s < slots.size(); ++s) {
        // Frames that say Latin-1 are guessed unless the settings read them one way; other
        // bytes only under the "auto" code page.
        if (slots[s].latin1Frames ? options_.latin1 != Latin1Frames::Auto : !autoPage_)
            continue;
        // Each tag was written by one program in one encoding: its texts are decided together,
        // the file's other tag supporting.
        TextEvidence evidence;
        for (const songtidy::tags::UndeclaredText& text : undeclared)
            (text.slot == s ? evidence.texts : evidence.supporting).push_back(text.bytes);
        if (evidence.texts.empty())
            continue;
        evidence.fileName = stem;
        readings[s].guessed = true;
        readings[s].encoding = GuessEncoding(evidence).encoding;
    }
    return readings;
}

std::u16string SongFiles::StoredTextOf(const songtidy::tags::StoredText& stored,
                                       const songtidy::tags::TagSlot& slot,
                                       const SlotReading& reading) const {
    if (!stored.undeclared) {
        std::u16string text = UpToNul(stored.text);
        if (reading.unicode != TextEncoding::AsStored)
            if (const std::optional<std::string> bytes = LatinBytesOf(text))
                if (const std::optional<std::u16string> decoded = DecodeAs(reading.unicode, *bytes))
                    return UpToNul(*decoded);
        return text;
    }
    if (slot.latin1Frames) {
        const std::string& bytes = *stored.undeclared;
        if (options_.latin1 == Latin1Frames::CodePage)
            return UpToNul(codePage_->DecodeStrict(bytes).value_or(stored.text));
        if (options_.latin1 == Latin1Frames::Latin1)
            return UpToNul(stored.text);
        // As stored, the bytes are read as the Windows programs that wrote them meant: 0x92 is
        // "’", not an invisible control.
        return UpToNul(DecodeAs(reading.encoding, bytes).value_or(stored.text));
    }
    const std::string_view bytes = UpToNulBytes(*stored.undeclared);
    if (!autoPage_) {
        if (std::optional<std::u16string> decoded = codePage_->DecodeStrict(bytes))
            return *decoded;
        return western_->Decode(bytes);
    }
    return DecodeAs(reading.encoding, bytes).value_or(*DecodeAs(TextEncoding::AsStored, bytes));
}

songtidy::io::FileHandle SongFiles::OpenAndRead(const std::string& path, Format format,
                                                Reason& error) {
    struct stat st {};
    songtidy::io::FileHandle file = songtidy::io::OpenRead(path, &st);
    if (!file.valid()) {
        error = Reason::OfErrno(errno, format);
        return file;
    }
    if ((error = Unit(format).ReadFile(file.get(), st, format)))
        file.close();
    return file;
}

std::optional<std::vector<songtidy::tags::Picture>>
SongFiles::Pictures(const std::string& path, Reason& error, songtidy::io::FileState* state) {
    const Format format = FormatOf(path);
    if (format == Format::Unknown) {
        error = Why::NotASong;
        return std::nullopt;
    }
    const songtidy::io::FileHandle file = OpenAndRead(path, format, error);
    songtidy::tags::TaggedFile& unit = Unit(format);
    std::vector<songtidy::tags::Picture> pictures;
    if (!file.valid() || (error = unit.ReadPictures(file.get(), pictures, format)))
        return std::nullopt;
    if (state != nullptr)
        *state = unit.StateRead();
    return pictures;
}

bool SongFiles::WritesPictures(Format format) {
    return format != Format::Unknown && Unit(format).WritesPictures();
}

std::optional<SongSave>
SongFiles::PrepareCovers(const std::string& path, const CoverEdit& edit,
                         const std::optional<songtidy::io::FileState>& planned, Reason& error) {
    const Format format = FormatOf(path);
    if (!WritesPictures(format)) {
        error = format == Format::Unknown ? Why::NotASong : Why::PicturesNotWritten;
        return std::nullopt;
    }
    return PrepareTaggedSave(path, format, error, planned,
                             [&edit](songtidy::tags::TaggedFile& unit, int fd) {
                                 std::optional<std::vector<songtidy::tags::Picture>> after =
                                     PicturesAfter(unit.Pictures(fd), edit);
                                 if (!after)
                                     return false;
                                 unit.SetPictures(std::move(*after));
                                 return true;
                             });
}

std::optional<SongInfo> SongFiles::ReadTagged(const std::string& path, Format format,
                                              Reason& error) {
    struct stat st {};
    songtidy::io::FileHandle file = songtidy::io::OpenRead(path, &st);
    if (!file.valid()) {
        error = Reason::OfErrno(errno, format);
        return std::nullopt;
    }
    opened_ = st;
    songtidy::tags::TaggedFile& unit = Unit(format);
    const songtidy::io::ReadCache blocks(file.get(), static_cast<std::uint64_t>(st.st_size));
    if ((error = unit.ReadFile(file.get(), st, format))) {
        // Bytes of another format are said to be that; a damaged file of its own format is no
        // file of it this program can read.
        if (const Format actual = songtidy::tags::FormatOfFile(file.get());
            error.why == Why::NotItsFormat && actual != Format::Unknown &&
            !songtidy::tags::Holds(format, actual)) {
            error.why = Why::OtherFormat;
            error.actual = actual;
        }
        return std::nullopt;
    }
    return TaggedInfo(path, format, unit);
}

SongInfo SongFiles::TaggedInfo(const std::string& path, Format format,
                               const songtidy::tags::TaggedFile& unit,
                               std::vector<SlotReading>* readingsOut) const {
    SongInfo info;
    info.format = format;
    info.file = unit.StateRead();
    info.genreEntry = unit.GenreEntry();
    const std::vector<songtidy::tags::TagSlot> slots = unit.Slots();
    const std::vector<SlotReading> readings = SlotReadings(path, unit);
    // A reading is said where it is a guess: a conversion, or any reading of bytes whose tag
    // declares no encoding.
    auto marked = [&](std::size_t s) {
        return s < readings.size() && readings[s].guessed &&
               (!slots[s].latin1 || readings[s].encoding != TextEncoding::AsStored);
    };
    for (std::size_t f = 0; f < songtidy::tags::kFieldCount; ++f) {
        const Field field = songtidy::tags::FieldAt(f);
        info.holds[f] = unit.Holds(field);
        const std::optional<songtidy::tags::StoredText> stored = unit.Get(field);
        if (!stored || stored->slot >= slots.size())
            continue;
        std::u16string& shown = f < kEditFields ? info.texts.Of(field) : info.more[f - kEditFields];
        shown = StoredTextOf(*stored, slots[stored->slot], readings[stored->slot]);
        info.guessed = info.guessed ||
                       (stored->undeclared ? marked(stored->slot) : shown != UpToNul(stored->text));
    }
    for (std::size_t s = 0; s < slots.size(); ++s) {
        std::optional<TextEncoding> guessed;
        if (marked(s))
            guessed = readings[s].encoding;
        else if (s < readings.size() && readings[s].unicode != TextEncoding::AsStored)
            guessed = readings[s].unicode;
        // A format whose tag goes unnamed (WMA) still says which encoding the guess took.
        if (slots[s].kind.empty() && !(guessed && info.guessed))
            continue;
        info.tagKinds += (info.tagKinds.empty() ? "" : " + ") + slots[s].kind;
        if (guessed)
            info.tagKinds += slots[s].kind.empty()
                                 ? std::string(EncodingName(*guessed))
                                 : " (" + std::string(EncodingName(*guessed)) + ")";
    }
    if (readingsOut != nullptr)
        *readingsOut = readings;
    return info;
}

std::optional<SongSave>
SongFiles::PrepareTaggedSave(const std::string& path, Format format, Reason& error,
                             const std::optional<songtidy::io::FileState>& planned,
                             const std::function<bool(songtidy::tags::TaggedFile&, int)>& change) {
    struct stat st {};
    std::optional<SongSave> save = Open(path, format, error, &st);
    if (!save)
        return std::nullopt;
    // Nothing writes the file until the save is carried out: the small reads of its sniffing,
    // its tags and the audio check are served from a few blocks.
    const songtidy::io::ReadCache blocks(save->fd.get(), save->asRead.size);
    if (const Format actual = songtidy::tags::FormatOfFile(save->fd.get());
        actual != Format::Unknown && !songtidy::tags::Holds(format, actual)) {
        error = Reason::OfErrno(0, format);
        error.why = Why::OtherFormat;
        error.actual = actual;
        return std::nullopt;
    }
    songtidy::tags::TaggedFile& unit = Unit(format);
    if ((error = unit.ReadFile(save->fd.get(), st, format)))
        return std::nullopt;
    // Another program wrote the file after the plan the user accepted was made from it.
    if (planned && !(*planned == save->asRead)) {
        error = Why::ChangedSinceListed;
        return std::nullopt;
    }
    const int fd = save->fd.get();
    if ((error = unit.ChangeAndRender(
             fd, save->regions, format,
             [&change, fd](songtidy::tags::TaggedFile& u) { return change(u, fd); })))
        return std::nullopt;
    return save;
}

std::optional<SongSave> SongFiles::PrepareTagged(
    const std::string& path, Format format, Reason& error,
    const std::optional<songtidy::io::FileState>& planned,
    const std::function<std::vector<FieldChange>(const SongInfo&)>& changesOf) {
    return PrepareTaggedSave(
        path, format, error, planned, [&](songtidy::tags::TaggedFile& unit, int) {
            // Only what the user changed is written: a text that is what the file already shows
            // keeps its bytes, whatever encoding they were read in.
            std::vector<SlotReading> readings;
            const SongInfo shown = TaggedInfo(path, format, unit, &readings);
            const bool big5 =
                std::any_of(readings.begin(), readings.end(),
                            [](const SlotReading& r) { return r.encoding == TextEncoding::Big5; });
            WriteBytesIn(unit, big5);
            const std::vector<FieldChange> changes = changesOf(shown);
            for (const FieldChange& change : changes)
                unit.Set(change.field, change.to);
            return !changes.empty();
        });
}

void SongFiles::WriteBytesIn(songtidy::tags::TaggedFile& unit, bool big5) const {
    unit.WriteBytesWith([this, big5](std::u16string_view text, std::size_t limit) {
        return ToTagBytes(text, limit, big5 ? TextEncoding::Big5 : TextEncoding::Gbk);
    });
}

std::optional<SongRepair> SongFiles::TaggedRepairOf(const std::string& path, Format format,
                                                    std::optional<TextEncoding> from,
                                                    Reason& unread) {
    // A file that cannot be read is not repaired either, and says why.
    const songtidy::io::FileHandle file = OpenAndRead(path, format, unread);
    if (!file.valid())
        return std::nullopt;
    songtidy::tags::TaggedFile& unit = Unit(format);
    // Every text in an undeclared encoding of the tags a repair rewrites, the fields' and the
    // others', read in one encoding; the texts of a tag it leaves support the guess.
    const std::vector<songtidy::tags::TagSlot> slots = unit.Slots();
    const std::vector<songtidy::tags::UndeclaredText> undeclared = unit.Undeclared();
    const std::string_view stem = NameStem(FileNameOf(path));
    TextEvidence evidence;
    std::vector<const songtidy::tags::UndeclaredText*> repaired;
    bool frames = false, utf8 = false;
    for (const songtidy::tags::UndeclaredText& text : undeclared) {
        const bool rewritten = text.slot < slots.size() && slots[text.slot].repaired;
        (rewritten ? evidence.texts : evidence.supporting).push_back(text.bytes);
        if (rewritten) {
            frames = frames || slots[text.slot].latin1Frames;
            utf8 = utf8 || slots[text.slot].utf8;
            repaired.push_back(&text);
        }
    }
    // Unicode texts that are Windows-1252 readings of other bytes join them where the guess
    // on their own tag does not find them Western.
    std::vector<LatinText> latin;
    const std::vector<std::vector<LatinText>> latinBySlot = LatinTexts(unit, slots.size());
    for (std::size_t s = 0; s < slots.size(); ++s) {
        if (latinBySlot[s].empty() || !slots[s].repaired)
            continue;
        const EncodingGuess guess = GuessLatinTexts(latinBySlot[s], stem);
        if (guess.encoding == TextEncoding::AsStored && !guess.unsure)
            continue;
        latin.insert(latin.end(), latinBySlot[s].begin(), latinBySlot[s].end());
    }
    for (const LatinText& text : latin)
        evidence.texts.push_back(text.bytes);
    SongRepair repair;
    repair.planned = unit.StateRead();
    if (repaired.empty() && latin.empty()) {
        // Nothing to write again; a garbled trailer beside a tag that holds its texts may go.
        evidence.fileName = stem;
        evidence.texts.swap(evidence.supporting);
        repair.trailerHeld = SecondTagHeld(unit, slots, repair, GuessEncoding(evidence).encoding);
        return repair.trailerHeld ? std::optional(repair) : std::nullopt;
    }
    if (autoPage_ || from || frames || !latin.empty()) {
        evidence.fileName = stem;
        Decide(repair, GuessEncoding(evidence), from);
    } else if (EncodingByName(codePage_->name()) == TextEncoding::AsStored) {
        repair.encoding = TextEncoding::AsStored; // the Western code page the user named
    } else {
        // In a code page the user named, a repair is offered where it reads Chinese: bytes it
        // reads as other letters are no sign of a wrong encoding.
        repair.encoding = FamilyOf(codePage_->name());
        if (std::none_of(repaired.begin(), repaired.end(), [this](const auto* text) {
                const std::optional<std::u16string> decoded =
                    codePage_->DecodeStrict(UpToNulBytes(text->bytes));
                return decoded && songtidy::utf::HasCjk(*decoded);
            }))
            return std::nullopt;
    }
    // Bytes that read best as Windows-1252 are what players show already, unless the format
    // says its texts are UTF-8: there they are written again as UTF-8.
    if (repair.encoding == TextEncoding::AsStored && !utf8)
        return std::nullopt;
    repair.newTag = !unit.RepairAdds().empty();
    for (const songtidy::tags::UndeclaredText* text : repaired)
        if (std::optional<std::u16string> to = DecodeAs(repair.encoding, text->bytes))
            repair.lines.push_back(
                {text->key, songtidy::utf::FromLatin1(text->bytes), UpToNul(*to)});
    for (const LatinText& text : latin) {
        std::optional<std::u16string> to = DecodeAs(repair.encoding, text.bytes);
        if (!to || UpToNul(*to) == text.text)
            continue;
        repair.lines.push_back(
            {std::string(songtidy::tags::FieldKey(text.field)), text.text, UpToNul(*to)});
        repair.unicodeFields.push_back(text.field);
    }
    // The trailer is read in the encoding of the texts the repair writes: one program wrote both.
    repair.trailerHeld = SecondTagHeld(unit, slots, repair, repair.encoding);
    if (repair.lines.empty() && !repair.trailerHeld)
        return std::nullopt;
    return repair;
}

std::optional<SongSave> SongFiles::PrepareTaggedRepair(const std::string& path, Format format,
                                                       const SongRepair& repair, Reason& error) {
    return PrepareTaggedSave(
        path, format, error, repair.planned, [&](songtidy::tags::TaggedFile& unit, int) {
            const TextEncoding encoding = repair.encoding;
            const std::vector<songtidy::tags::TagSlot> slots = unit.Slots();
            const bool utf8 =
                std::any_of(slots.begin(), slots.end(),
                            [](const songtidy::tags::TagSlot& slot) { return slot.utf8; });
            bool any = repair.dropTrailer && repair.trailerHeld && unit.DropSecondTag();
            if (encoding != TextEncoding::AsStored || utf8)
                any = unit.Reencode([encoding](std::string_view bytes) {
                    return DecodeAs(encoding, bytes);
                }) || any;
            // The texts the plan read again are set as an edit sets them.
            WriteBytesIn(unit, encoding == TextEncoding::Big5);
            for (Field field : repair.unicodeFields) {
                const std::optional<songtidy::tags::StoredText> stored = unit.Get(field);
                if (!stored || stored->undeclared)
                    continue;
                const std::u16string text = UpToNul(stored->text);
                const std::optional<std::string> bytes = LatinBytesOf(text);
                const std::optional<std::u16string> to =
                    bytes ? DecodeAs(encoding, *bytes) : std::nullopt;
                if (to && UpToNul(*to) != text) {
                    unit.Set(field, UpToNul(*to));
                    any = true;
                }
            }
            return any;
        });
}

namespace {

// A sheet's bytes, read whole: nothing (with errno) when it cannot be, or is larger than any.
std::optional<std::string> SheetBytes(int fd, std::uint64_t size) {
    if (size > kCueSheetLimit) {
        errno = EFBIG;
        return std::nullopt;
    }
    std::string bytes(size, '\0');
    if (!songtidy::io::ReadAt(fd, 0, bytes.data(), bytes.size()))
        return std::nullopt;
    return bytes;
}

// The sheet as UTF-8 (after the byte-order mark when asked), or nothing when some byte is no
// text in `encoding`.
std::optional<std::string> SheetAsUtf8(std::string_view bytes, TextEncoding encoding, bool bom) {
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    const std::optional<std::u16string> text = DecodeAs(encoding, bytes);
    if (!text)
        return std::nullopt;
    return (bom ? "\xEF\xBB\xBF" : "") + ToUtf8(*text);
}

} // namespace

std::optional<SongRepair> SongFiles::CueRepairOf(const std::string& path,
                                                 std::optional<TextEncoding> from, Reason& unread) {
    struct stat st {};
    songtidy::io::FileHandle file = songtidy::io::OpenRead(path, &st);
    std::optional<std::string> bytes;
    if (file.valid())
        bytes = SheetBytes(file.get(), static_cast<std::uint64_t>(st.st_size));
    if (!bytes) {
        unread = Reason::OfErrno(errno);
        return std::nullopt;
    }
    const std::optional<CueSheet> sheet = ParseCueSheet(*bytes);
    if (!sheet) {
        unread = Why::Damaged;
        return std::nullopt;
    }
    if (IsValidUtf8(*bytes))
        return std::nullopt; // already what players on Linux read
    // The sheet was written by one program in one encoding: its texts are decided together.
    TextEvidence evidence;
    for (const CueSheet::Text& text : sheet->texts)
        if (!songtidy::utf::IsPlainAscii(text.text))
            evidence.texts.push_back(text.text);
    if (evidence.texts.empty())
        evidence.texts.push_back(*bytes); // high bytes outside any value: the whole is judged
    evidence.fileName = NameStem(FileNameOf(path));
    SongRepair repair;
    Decide(repair, GuessEncoding(evidence), from);
    repair.planned = songtidy::io::StateFrom(st);
    if (!SheetAsUtf8(*bytes, repair.encoding, false))
        return std::nullopt; // not all of it reads so
    const std::string folder(DirectoryOf(path));
    for (const CueSheet::Text& text : sheet->texts)
        if (!songtidy::utf::IsPlainAscii(text.text))
            if (const std::optional<std::u16string> to = DecodeAs(repair.encoding, text.text))
                repair.lines.push_back({text.command, songtidy::utf::FromLatin1(text.text), *to});
    if (repair.lines.empty()) // the bytes outside any value: the sheet is one line
        repair.lines.push_back(
            {"CUE", songtidy::utf::FromLatin1(*bytes), *DecodeAs(repair.encoding, *bytes)});
    for (std::string_view name : sheet->files) {
        const std::string utf8 = ToUtf8(*DecodeAs(repair.encoding, name));
        struct stat audio {};
        if (::stat((folder + utf8).c_str(), &audio) == 0)
            continue;
        // The audio file's own name is in the old encoding: the sheet as UTF-8 would lose it.
        if (::stat((folder + std::string(name)).c_str(), &audio) == 0) {
            unread = Why::SheetNamesOldName;
            return std::nullopt;
        }
        repair.missingFiles.push_back(FromUtf8(utf8));
    }
    return repair;
}

std::optional<SongSave> SongFiles::PrepareCueRepair(const std::string& path,
                                                    const SongRepair& repair, Reason& error) {
    struct stat st {};
    std::optional<SongSave> save = Open(path, Format::Unknown, error, &st);
    if (!save)
        return std::nullopt;
    if (repair.planned && !(*repair.planned == save->asRead)) {
        error = Why::ChangedSinceListed;
        return std::nullopt;
    }
    std::optional<std::string> bytes =
        SheetBytes(save->fd.get(), static_cast<std::uint64_t>(st.st_size));
    if (!bytes) {
        error = Reason::OfErrno(errno);
        return std::nullopt;
    }
    std::optional<std::string> utf8 = SheetAsUtf8(*bytes, repair.encoding, options_.cueBom);
    if (!utf8) {
        error = Why::Damaged;
        return std::nullopt;
    }
    // The whole sheet is the region a save writes, and what the journal keeps.
    save->regions.oldHead = std::move(*bytes);
    save->regions.head = std::move(*utf8);
    return save;
}

std::optional<SongRepair> SongFiles::RepairOf(const std::string& path,
                                              std::optional<TextEncoding> from, Reason* unread) {
    Reason why;
    const Format format = FormatOf(path);
    std::optional<SongRepair> repair;
    if (format == Format::Unknown && IsCueSheetName(path))
        repair = CueRepairOf(path, from, why);
    else if (format == Format::Unknown)
        why = Why::NotASong;
    else
        repair = TaggedRepairOf(path, format, from, why);
    if (unread != nullptr)
        *unread = why;
    return repair;
}

std::optional<SongSave> SongFiles::PrepareRepair(const std::string& path, const SongRepair& repair,
                                                 Reason& error) {
    const Format format = FormatOf(path);
    if (format == Format::Unknown && IsCueSheetName(path))
        return PrepareCueRepair(path, repair, error);
    return PrepareTaggedRepair(path, format, repair, error);
}

} // namespace core
