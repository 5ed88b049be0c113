// songtidy-cli: the window's rules without a window. Lists texts, sets fields, renames by the
// four rules, repairs garbled Chinese and undoes the last batch, with the window's plans and
// its journal. Output for scripts goes to stdout, messages to stderr.

#include "Batches.h"
#include "CliReasons.h"
#include "Covers.h"
#include "CueSheet.h"
#include "EditRules.h"
#include "FileNames.h"
#include "IniFile.h"
#include "Journal.h"
#include "Plans.h"
#include "SongCache.h"
#include "SongFiles.h"
#include "SongFormat.h"
#include "Version.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <iostream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using cli::ReasonText;

namespace {

using songtidy::utf::ToUtf8;

// Exit statuses.
constexpr int kAllDone = 0;
// Part of the work was not done: a path failed, there was nothing to undo, or a flush or the
// output itself failed. A dry run that prints its plan returns kAllDone even when the plan keeps
// files as they are.
constexpr int kSomeNotDone = 1;
// The command line itself cannot be carried out: it does not parse, names an unknown code page,
// gives set no field, or gives cover set no usable image.
constexpr int kUsage = 2;

// What one run of a command shares between its functions. main fills the options first and builds
// songs from them; songs must be there before Shown or Fail is called, since both go through it.
// The failure count decides the exit status at the end.
struct Context {
    core::SongOptions options;
    std::unique_ptr<core::SongFiles> songs;
    int failures = 0;

    // A path as a person reads it: UTF-8, else the code page, else with "\xB8" escapes; with
    // controls and direction overrides shown as signs, so a name cannot act on the terminal.
    std::string Shown(std::string_view path) const {
        return ToUtf8(core::VisibleText(songs->DisplayName(path)));
    }
    // Reports one path on stderr and counts it, which is what later turns the status into
    // kSomeNotDone. Messages that go straight to stderr are not counted, so code that writes those
    // has to return the status itself.
    void Fail(std::string_view path, const std::string& why) {
        ++failures;
        std::cerr << "songtidy-cli: " << Shown(path) << ": " << why << '\n';
    }
};

// A tag text for the terminal: controls and direction overrides shown as signs.
std::string Text(const std::u16string& text) {
    // Tag texts are already UTF-16, so there is no decoding step as for a path in Shown. The plans
    // print tab-separated rows, and a raw tab or line break from a tag would split one.
    return ToUtf8(core::VisibleText(text));
}

// A line on stderr while long work runs, only on a terminal and only after half a second.
class Progress {
public:
    // Whether stderr (descriptor 2) is a terminal is asked once here; with stderr sent to a file
    // or pipe, Step returns at once and nothing is drawn.
    explicit Progress(std::size_t total) : total_(total), terminal_(::isatty(2) == 1) {}
    // Returns to the start of the line and clears it, so that the counter does not stay on the
    // terminal after the work. It writes nothing if no counter was drawn.
    ~Progress() {
        if (shown_)
            std::cerr << "\r\033[K" << std::flush;
    }
    // Does its work for 0, 64, 128 and so on, where the low six bits are zero, so most calls cost
    // one test and no clock read. Callers may therefore call it for every item.
    void Step(std::size_t done) {
        if (!terminal_ || (done & 63) != 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - start_ < std::chrono::milliseconds(500))
            return;
        shown_ = true;
        std::cerr << '\r' << done << '/' << total_ << std::flush;
    }

private:
    std::size_t total_;
    bool terminal_;
    bool shown_ = false;
    // Set when the object is made, so the half second counts from there; create it right before
    // the loop it measures. The steady clock does not jump when the system time is changed.
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The song files the arguments name: files as given, folders as the window's add-folder lists
// them (and their sub-folders with `recursive`). Paths that name nothing are reported.
// The journal names files wherever undo is run from.
std::vector<std::string> AbsolutePaths(std::vector<std::string> arguments) {
    // With a null buffer getcwd allocates the result, which is why it is freed below. If it fails,
    // relative arguments stay as they were given.
    char* here = ::getcwd(nullptr, 0);
    for (std::string& argument : arguments) {
        if (argument.empty() || argument[0] == '/' || here == nullptr)
            continue;
        // Drops each leading "./" so that one file gets one spelling: run from /music, both
        // "a.mp3" and "././a.mp3" become "/music/a.mp3", and "." becomes "/music". Parts such as
        // ".." are not resolved: "../b.mp3" becomes "/music/../b.mp3".
        while (argument.starts_with("./"))
            argument.erase(0, 2);
        argument = argument == "." ? std::string(here) : std::string(here) + "/" + argument;
    }
    std::free(here);
    return arguments;
}

// Commands that go through the journal ask for absolute paths; those that just show or extract
// pass false, so their output repeats the paths as typed. The result follows the order of the
// arguments, and a file given twice is in it twice. What cannot be read is reported through the
// context and the rest goes on.
std::vector<std::string> SongPaths(Context& context, const std::vector<std::string>& given,
                                   bool recursive, bool absolute) {
    std::vector<std::string> paths;
    const std::vector<std::string> arguments = absolute ? AbsolutePaths(given) : given;
    for (const std::string& argument : arguments) {
        struct stat st {};
        // stat follows symbolic links, so a link counts as the file or folder it leads to. errno
        // has to be read before another call can change it.
        if (::stat(argument.c_str(), &st) != 0) {
            context.Fail(argument, ReasonText(core::Reason::OfErrno(errno)));
            continue;
        }
        // A regular file is taken whatever its name is; whether it is a song shows when it is
        // read. Pipes, sockets and devices are refused here, before anything tries to open them.
        if (!S_ISDIR(st.st_mode)) {
            if (!S_ISREG(st.st_mode))
                context.Fail(argument, ReasonText(core::Why::NotAFile));
            else
                paths.push_back(argument);
            continue;
        }
        // The listing is given a folder path that ends in "/". back() has a character to look at,
        // because stat fails on an empty argument and the loop has moved on by then. Songs found
        // are added to paths, while the returned pairs are the folders that could not be listed,
        // with their error numbers.
        for (const auto& [folder, error] : core::ListSongTree(
                 argument.back() == '/' ? argument : argument + "/", recursive, paths))
            context.Fail(folder, ReasonText(core::Reason::OfErrno(error)));
    }
    return paths;
}

// Reads every path into a song list, as the window lists them; unreadable files are reported.
core::SongList ReadSongs(Context& context, const std::vector<std::string>& paths,
                         std::vector<core::SongList::Id>& order, bool keepUnreadable) {
    core::SongList list;
    Progress progress(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        progress.Step(i);
        bool added = false;
        // A path for which Add leaves added false gets no second entry in order, so a file named
        // twice on the command line is planned once.
        const core::SongList::Id id = list.Add(paths[i], &added);
        if (!added)
            continue;
        core::Reason error;
        if (std::optional<core::SongInfo> song = context.songs->Read(paths[i], error)) {
            list[id].texts = song->texts;
            list[id].file = song->file;
        } else {
            // A file that cannot be read keeps its row, marked with the reason, and its place in
            // order, so the plans made from the list know about it. The callers here pass false
            // for keepUnreadable, which leaves such a row unchecked.
            list[id].checked = keepUnreadable;
            list.SetFailed(id, error);
            context.Fail(paths[i], ReasonText(error));
        }
        order.push_back(id);
    }
    return list;
}

void JsonString(std::ostream& out, std::string_view utf8) {
    out << '"';
    // The unsigned type matters: where char is signed, the bytes of a non-ASCII character would be
    // negative, count as below 0x20 and be escaped as controls.
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\')
            out << '\\' << c;
        else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out << escaped;
        } else
            out << c;
    }
    out << '"';
}

// Two small hex digits for each byte, high half first: the byte 0xB8 gives "b8". It carries bytes
// that are not UTF-8 through JSON without loss.
std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Prints one row or JSON object for each path as soon as it is read, so long listings flow out
// while the work goes on. A file that cannot be read is reported on stderr and still gets its row,
// which lets a script match rows to files.
int Show(Context& context, const std::vector<std::string>& arguments, bool recursive, bool json,
         bool noCache) {
    const std::vector<std::string> paths = SongPaths(context, arguments, recursive, false);
    // With --no-cache an empty path stands in for the cache file. The options go in beside it
    // because the texts read depend on them, the code page above all.
    core::SongCache cache(noCache ? std::filesystem::path() : core::SongCache::DefaultFile(),
                          context.songs->Options());
    Progress progress(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        progress.Step(i);
        const std::string& path = paths[i];
        core::Reason error;
        const std::optional<core::SongInfo> song = cache.Read(*context.songs, path, error);
        if (!song)
            context.Fail(path, ReasonText(error));
        // An unreadable file gets empty texts here, so its plain row has the same nine columns as
        // the others: the path, seven fields and the tag kinds.
        const core::SongTexts texts = song ? song->texts : core::SongTexts{};
        using songtidy::tags::Field;
        // Columns and keys in the order scripts already read them.
        constexpr Field kShown[] = {Field::Title,   Field::Artist, Field::Album, Field::Year,
                                    Field::Comment, Field::Track,  Field::Genre};
        if (!json) {
            // One line a file, fields apart by tabs; a tab or line break in a tag shows as a sign.
            std::cout << context.Shown(path);
            for (Field field : kShown)
                std::cout << '\t' << ToUtf8(core::VisibleText(texts.Of(field)));
            std::cout << '\t' << (song ? song->tagKinds : "") << '\n';
            // Since main ignores SIGPIPE, a reader that has gone away shows as a failed stream.
            // Stopping here saves reading the remaining files; OutputChecked reports the failure
            // afterwards.
            if (!std::cout)
                break; // nobody reads the rest
            continue;
        }
        std::cout << "{\"path\":";
        JsonString(std::cout, ToUtf8(context.songs->DisplayName(path)));
        // The "path" above is the readable form, from which the real bytes may not be recoverable.
        // A name that is not UTF-8 therefore also gets its exact bytes in hex, so a script can
        // still find the file.
        if (!core::IsValidUtf8(path)) {
            std::cout << ",\"path_hex\":";
            JsonString(std::cout, Hex(path));
        }
        std::cout << ",\"kind\":";
        // The kind comes from the file's name, not its content, so it is there for an unreadable
        // file too. The cast to unsigned char is needed because tolower is undefined for negative
        // values.
        std::string kind(songtidy::tags::FormatName(songtidy::tags::FormatOfName(path)));
        for (char& c : kind)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        JsonString(std::cout, kind);
        if (song) {
            std::cout << ",\"tags\":";
            JsonString(std::cout, song->tagKinds);
            for (Field field : kShown) {
                std::cout << ",\"" << songtidy::tags::FieldKey(field) << "\":";
                JsonString(std::cout, ToUtf8(texts.Of(field)));
            }
            // The other fields the file's format holds, after the row's own.
            for (std::size_t f = core::kEditFields; f < songtidy::tags::kFieldCount; ++f) {
                // A field the format cannot hold is left out, while one it holds but that has no
                // text is printed as an empty string. A script can tell the two apart by whether
                // the key is present.
                if (!song->holds[f])
                    continue;
                const Field field = songtidy::tags::FieldAt(f);
                std::cout << ",\"" << songtidy::tags::FieldKey(field) << "\":";
                JsonString(std::cout, ToUtf8(song->Text(field)));
            }
        } else {
            std::cout << ",\"error\":";
            JsonString(std::cout, ReasonText(error));
        }
        std::cout << "}\n";
    }
    return context.failures == 0 ? kAllDone : kSomeNotDone;
}

// Each picture of each file: its type, the MIME type its bytes show (the stated one where they
// show none), its bytes, width and height as its own header says, and its description.
int CoverShow(Context& context, const std::vector<std::string>& arguments, bool recursive,
              bool json) {
    for (const std::string& path : SongPaths(context, arguments, recursive, false)) {
        core::Reason error;
        const std::optional<std::vector<core::Picture>> pictures =
            context.songs->Pictures(path, error);
        if (!pictures)
            context.Fail(path, ReasonText(error));
        if (!json) {
            // In plain output a readable file without pictures gets a "none" row. A file that
            // could not be read has no row here, just its message on stderr, and the loop below
            // tests pictures first so that it is not dereferenced.
            if (pictures && pictures->empty())
                std::cout << context.Shown(path) << "\tnone\n";
            for (std::size_t i = 0; pictures && i < pictures->size(); ++i) {
                const core::Picture& p = (*pictures)[i];
                const songtidy::tags::ImageInfo info = songtidy::tags::ReadImageInfo(p.data);
                // Pictures are numbered from 1. The size column reads "unknown" when the bytes
                // show no known image type, "damaged" when the type is known but the image is
                // damaged, and otherwise width and height, such as "600x600".
                std::cout << context.Shown(path) << '\t' << i + 1 << '\t'
                          << songtidy::tags::PictureTypeName(p.type) << '\t'
                          << songtidy::tags::MimeToWrite(p.mime, p.data) << '\t' << p.data.size()
                          << '\t'
                          << (info.mime.empty() ? "unknown"
                              : info.damaged
                                  ? "damaged"
                                  : std::to_string(info.width) + "x" + std::to_string(info.height))
                          << '\t' << ToUtf8(core::VisibleText(p.description)) << '\n';
            }
            continue;
        }
        std::cout << "{\"path\":";
        JsonString(std::cout, ToUtf8(context.songs->DisplayName(path)));
        // The object is closed with an error in place of the pictures, so an unreadable file still
        // gives one whole JSON line.
        if (!pictures) {
            std::cout << ",\"error\":";
            JsonString(std::cout, ReasonText(error));
            std::cout << "}\n";
            continue;
        }
        std::cout << ",\"pictures\":[";
        for (std::size_t i = 0; i < pictures->size(); ++i) {
            const core::Picture& p = (*pictures)[i];
            const songtidy::tags::ImageInfo info = songtidy::tags::ReadImageInfo(p.data);
            std::cout << (i == 0 ? "" : ",") << "{\"type\":";
            JsonString(std::cout, songtidy::tags::PictureTypeName(p.type));
            std::cout << ",\"type_code\":" << p.type << ",\"mime\":";
            JsonString(std::cout, songtidy::tags::MimeToWrite(p.mime, p.data));
            std::cout << ",\"stated_mime\":";
            // The stated type is whatever the tag holds and need not be UTF-8. In that case its
            // hex digits are printed instead, because JsonString copies high bytes as they are.
            JsonString(std::cout, core::IsValidUtf8(p.mime) ? p.mime : Hex(p.mime));
            // Here "damaged" is also true for bytes of no known image type, which the plain output
            // shows apart as "unknown".
            std::cout << ",\"bytes\":" << p.data.size() << ",\"width\":" << info.width
                      << ",\"height\":" << info.height
                      << ",\"damaged\":" << (info.damaged || info.mime.empty() ? "true" : "false")
                      << ",\"description\":";
            JsonString(std::cout, ToUtf8(p.description));
            std::cout << '}';
        }
        std::cout << "]}\n";
    }
    return context.failures == 0 ? kAllDone : kSomeNotDone;
}

// Each file's cover (its first front cover, else its first picture) into `to`, else the song's
// own folder, as "cover.jpg"...; an album's songs that share a cover give one file.
int CoverExtract(Context& context, const std::vector<std::string>& arguments, bool recursive,
                 const std::string& to) {
    struct stat st {};
    // The target folder is checked once before any song is read, so a wrong --to ends the command
    // with a single message instead of one for every file.
    if (!to.empty() && (::stat(to.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        context.Fail(to, ReasonText(core::Reason::OfErrno(errno == 0 ? ENOTDIR : errno)));
        return kSomeNotDone;
    }
    for (const std::string& path : SongPaths(context, arguments, recursive, false)) {
        core::Reason error;
        const std::optional<std::vector<core::Picture>> pictures =
            context.songs->Pictures(path, error);
        if (!pictures) {
            context.Fail(path, ReasonText(error));
            continue;
        }
        const std::optional<std::size_t> cover = core::CoverIndex(*pictures);
        // A song without pictures is not a failure: it gets a "none" row and leaves the exit
        // status alone.
        if (!cover) {
            std::cout << "none\t" << context.Shown(path) << '\n';
            continue;
        }
        const std::string folder = to.empty() ? std::string(core::DirectoryOf(path)) : to;
        // A path with no folder part, such as "a.mp3", gives an empty folder, for which "." stands
        // in. On failure errno holds the cause and must be read before another call changes it.
        const std::optional<core::ExtractedImage> image =
            core::ExtractImage((*pictures)[*cover], folder.empty() ? "." : folder, "cover");
        if (!image) {
            context.Fail(path, ReasonText(core::Reason::OfErrno(errno)));
            continue;
        }
        // "same" means that the image was already there, as for the second song of an album whose
        // cover the first song has just written; the row then names that existing file.
        std::cout << (image->existed ? "same\t" : "extracted\t") << context.Shown(path) << '\t'
                  << context.Shown(image->path) << '\n';
    }
    return context.failures == 0 ? kAllDone : kSomeNotDone;
}

// Tag saves under the journal: its record first, then each file, then the done mark.
// Says what a batch's journal or flush did when it went wrong; false when nothing was touched.
bool BatchWent(const core::BatchResult& batch) {
    if (!batch.started) {
        std::cerr << "songtidy-cli: the undo journal cannot be written ("
                  << core::Journal::DefaultFolder().string()
                  << "): " << ReasonText(core::Reason::OfErrno(batch.error))
                  << "; no file was changed\n";
        return false;
    }
    if (!batch.durable) // not marked done: the next start offers to undo or keep it
        std::cerr << "songtidy-cli: the changes could not be flushed to disk: "
                  << ReasonText(core::Reason::OfErrno(batch.error)) << '\n';
    // True also when the flush failed, because files were written by then. The callers test
    // durable themselves, so that a failed flush still gives kSomeNotDone.
    return true;
}

// Runs prepared tag saves as one batch that can be undone. RunTagBatch drives the work: the first
// callback prepares save i, the second learns how it went. Both use the index into saves.paths, so
// prepare and paths must stay in step. Saved paths go to stdout, one a line, and failures to
// stderr.
int TagBatch(Context& context, const std::string& title, const core::PlannedSaves& saves) {
    const std::vector<std::string>& paths = saves.paths;
    core::Journal journal;
    Progress progress(paths.size());
    const core::TagBatchResult batch = core::RunTagBatch(
        journal, title, paths,
        [&](std::size_t i, core::Reason& error) {
            progress.Step(i);
            return saves.prepare(i, error);
        },
        [&](std::size_t i, bool saved, const core::Reason& error) {
            if (saved)
                std::cout << context.Shown(paths[i]) << '\n';
            else
                context.Fail(paths[i], ReasonText(error));
        });
    // A batch that never started or was not flushed fails as a whole, even if no single file added
    // to the failure count.
    if (!BatchWent(batch) || !batch.durable)
        return kSomeNotDone;
    return context.failures == 0 ? kAllDone : kSomeNotDone;
}

// A cover batch: its plan (with --dry-run, printed as rename's and set's are: what will not
// happen first, then each file's pictures and their bytes before and after), else its saves
// under the journal.
int Covers(Context& context, const std::vector<std::string>& arguments, bool recursive,
           const core::CoverEdit& edit, bool dryRun) {
    // Absolute paths, because the journal has to name files in a way that holds wherever undo is
    // run from.
    const std::vector<std::string> paths = SongPaths(context, arguments, recursive, true);
    const core::CoverPlan plan = core::PlanCovers(*context.songs, paths, edit);
    if (dryRun) {
        for (const core::CoverStep& step : plan.steps)
            if (step.outcome != core::Outcome::Change)
                std::cout << "keep\t" << context.Shown(step.path) << '\t'
                          << ReasonText(core::ReasonOf(step.outcome, step.problem)) << '\n';
        for (const core::CoverStep& step : plan.steps) {
            if (step.outcome != core::Outcome::Change)
                continue;
            // The columns are the path, the number of pictures and their bytes before, then the
            // same two after. The image path is a sixth value that is there just for steps that
            // took one, so a reader of these rows must allow for it.
            std::cout << "cover\t" << context.Shown(step.path) << '\t' << step.before << '\t'
                      << step.beforeBytes << '\t' << step.after << '\t' << step.afterBytes;
            if (!step.image.empty()) // the image its folder gave
                std::cout << '\t' << context.Shown(step.image);
            std::cout << '\n';
        }
        // The summary goes to stderr, which keeps stdout to the tab-separated rows.
        std::cerr << plan.Count(core::Outcome::Change) << " of " << plan.steps.size()
                  << " files would change\n";
        return kAllDone;
    }
    // Only unreadable and skipped files count as failures. Other steps that change nothing, such
    // as a file already as asked, pass without a message and leave the status at success.
    for (const core::CoverStep& step : plan.steps)
        if (step.outcome == core::Outcome::Unreadable || step.outcome == core::Outcome::Skipped)
            context.Fail(step.path, ReasonText(core::ReasonOf(step.outcome, step.problem)));
    return TagBatch(context, core::batch_title::kCovers,
                    core::CoverSaves(*context.songs, plan, edit));
}

int Set(Context& context, const std::vector<std::string>& arguments, bool recursive,
        const core::EditValues& values, bool dryRun) {
    const std::vector<std::string> paths = SongPaths(context, arguments, recursive, true);
    std::vector<core::SongList::Id> order;
    core::SongList list = ReadSongs(context, paths, order, false);
    // The rows of the list hold just each song's texts and file data, so the planner gets a
    // callback that reads the whole song when it needs more.
    const core::EditPlan plan =
        core::PlanEdits(list, order, values, [&](const std::string& path, core::Reason& why) {
            return context.songs->Read(path, why);
        });
    if (dryRun) {
        // As rename's plan: what will not happen first, then each field old and new.
        for (const core::EditStep& step : plan.steps)
            if (step.outcome != core::Outcome::Change)
                std::cout << "keep\t" << context.Shown(list[step.row].path) << '\t'
                          << ReasonText(core::ReasonOf(step.outcome, step.problem)) << '\n';
        // One row for each changed field, not for each file: a file with a new title and a new
        // year gives two "set" rows. Steps without changes give none.
        for (const core::EditStep& step : plan.steps)
            for (const core::FieldChange& change : step.changes)
                std::cout << "set\t" << context.Shown(list[step.row].path) << '\t'
                          << songtidy::tags::FieldKey(change.field) << '\t' << Text(change.from)
                          << '\t' << Text(change.to) << '\n';
        std::cerr << plan.Count(core::Outcome::Change) << " of " << plan.steps.size()
                  << " files would be changed\n";
        return kAllDone;
    }
    // Stricter than for covers: whatever is neither a change nor already as asked counts as a
    // failure, for example a file that could not be read. These messages come before the batch, so
    // they stand above the results of the saves.
    for (const core::EditStep& step : plan.steps)
        if (step.outcome != core::Outcome::Change && step.outcome != core::Outcome::Unchanged)
            context.Fail(list[step.row].path,
                         ReasonText(core::ReasonOf(step.outcome, step.problem)));
    return TagBatch(context, core::batch_title::kEdit, core::EditSaves(*context.songs, list, plan));
}

// Declared ahead because Rename and RepairNames, which both end in it, come before its definition.
int RunRenamePlan(Context& context, const core::RenamePlan& plan, const std::string& title,
                  bool dryRun);

int Rename(Context& context, const std::vector<std::string>& arguments, bool recursive, int rule,
           bool dryRun, bool number) {
    const std::vector<std::string> paths = SongPaths(context, arguments, recursive, true);
    std::vector<core::SongList::Id> order;
    core::SongList list = ReadSongs(context, paths, order, false);
    // The parser has already limited rule to 1 to 4. With number set, names that collide get a
    // number instead of being kept as they are.
    return RunRenamePlan(context, core::PlanRenames(list, order, rule, number),
                         core::batch_title::kRename, dryRun);
}

int RepairNames(Context& context, const std::vector<std::string>& arguments, bool recursive,
                bool dryRun, bool number) {
    const std::vector<std::string> paths = SongPaths(context, arguments, recursive, true);
    // Two orders over one list: all holds the rows read, order just the files whose own names need
    // repair. The folder step further down needs all, since a garbled folder can hold files with
    // good names.
    std::vector<core::SongList::Id> all, order;
    core::SongList list = ReadSongs(context, paths, all, false);
    const core::SongFiles& songs = *context.songs;
    // Only names the guess reads for sure (GBK, Big5, Windows-1252, or GBK beside UTF-8) are
    // renamed.
    for (core::SongList::Id id : all)
        if (songs.RepairedName(core::FileNameOf(list[id].path)))
            order.push_back(id);
    // Uses the same planner as Rename, with a repair rule in place of one of the four tag rules,
    // so collisions and unusable names are handled alike.
    core::RenamePlan plan = core::PlanRenames(list, order, songs.NameRepairRule(), number);
    // Folders inside the folders named are repaired too; those named, and those above, keep
    // their names.
    std::vector<std::string> roots;
    // The arguments are made absolute in the same way as in SongPaths, so the roots are spelled
    // like the start of the listed paths. An argument that stat cannot reach is passed over in
    // silence, because SongPaths has reported it already.
    for (const std::string& argument : AbsolutePaths(arguments)) {
        struct stat st {};
        if (::stat(argument.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            roots.push_back(argument);
    }
    core::AddFolderRenames(plan, list, all, roots,
                           [&songs](std::string_view name) { return songs.RepairedName(name); });
    // Tested after the folder steps are added: a batch may consist of folder renames alone, and an
    // earlier test would miss it.
    if (plan.steps.empty()) {
        std::cerr << "no file name needs repair\n";
        return kAllDone;
    }
    return RunRenamePlan(context, plan, core::batch_title::kRepairNames, dryRun);
}

// Prints or carries out a rename plan, for tag renames and name repairs alike. Steps may be files
// or folders, told apart by step.folder.
int RunRenamePlan(Context& context, const core::RenamePlan& plan, const std::string& title,
                  bool dryRun) {
    // A folder's path and new name end in "/".
    auto from = [&](const core::RenameStep& step) {
        return context.Shown(step.from) + (step.folder ? "/" : "");
    };
    // Shows the last part of the new path: a step to "/music/b.mp3" prints "b.mp3" beside the full
    // old path.
    auto name = [&](const core::RenameStep& step) {
        return context.Shown(core::FileNameOf(step.to)) + (step.folder ? "/" : "");
    };
    if (dryRun) {
        // The plan: what will not happen first, with why, then old and new names; tab-separated.
        for (const core::RenameStep& step : plan.steps)
            if (step.outcome != core::Outcome::Change)
                std::cout << "keep\t" << from(step) << '\t'
                          << ReasonText(core::ReasonOf(step.outcome, step.problem)) << '\n';
        for (const core::RenameStep& step : plan.steps)
            if (step.outcome == core::Outcome::Change)
                std::cout << "rename\t" << from(step) << '\t' << name(step) << '\n';
        // Files and folders are counted apart; the comparison adds 1 for a step that changes and 0
        // for any other. Three of ten files and one of two folders give "3 of 10 files and 1 of 2
        // folders would be renamed".
        std::size_t files = 0, folders = 0, movingFiles = 0, movingFolders = 0;
        for (const core::RenameStep& step : plan.steps) {
            (step.folder ? folders : files) += 1;
            (step.folder ? movingFolders : movingFiles) += step.outcome == core::Outcome::Change;
        }
        std::cerr << movingFiles << " of " << files << " files";
        if (folders > 0)
            std::cerr << " and " << movingFolders << " of " << folders << " folders";
        std::cerr << " would be renamed\n";
        return kAllDone;
    }
    core::Journal journal;
    Progress progress(plan.steps.size());
    // The callback's second number is not used, since Progress was given the total when it was
    // made.
    const core::RenameBatchResult batch = core::RunRenames(
        journal, title, plan, [&](std::size_t i, std::size_t) { progress.Step(i); });
    if (!BatchWent(batch))
        return kSomeNotDone;
    const std::vector<int>& errors = batch.errors;
    // errors runs parallel to plan.steps, so one index serves both. An error number is looked at
    // just for steps that were to change; the others explain themselves by their outcome, and
    // unchanged ones are passed over without a word.
    for (std::size_t k = 0; k < plan.steps.size(); ++k) {
        const core::RenameStep& step = plan.steps[k];
        if (step.outcome == core::Outcome::Unchanged)
            continue;
        if (step.outcome != core::Outcome::Change) {
            context.Fail(step.from, ReasonText(core::ReasonOf(step.outcome, step.problem)));
        } else if (errors[k] != 0) {
            context.Fail(step.from, ReasonText(core::MoveFailure(errors[k])));
        } else {
            std::cout << "renamed\t" << from(step) << '\t' << name(step) << '\n';
        }
    }
    // Checked after the rows are printed, so that after a failed flush the user still sees which
    // files have their new names.
    if (!batch.durable)
        return kSomeNotDone;
    return context.failures == 0 ? kAllDone : kSomeNotDone;
}

int Repair(Context& context, const std::vector<std::string>& arguments, bool recursive, bool dryRun,
           std::optional<core::TextEncoding> from, bool dropTrailers) {
    // The songs come first and the sheets are appended, each one that is not in the list yet. A
    // sheet the user also named is thus planned once.
    std::vector<std::string> paths = SongPaths(context, arguments, recursive, true);
    // The CUE sheets beside the songs are repaired with them.
    for (const std::string& sheet : core::CueSheetsBeside(paths))
        if (std::find(paths.begin(), paths.end(), sheet) == paths.end())
            paths.push_back(sheet);
    // With no value in from, the planner guesses the encoding of each file; with one, the texts
    // are read as that encoding.
    const core::RepairPlan plan =
        core::PlanRepairs(*context.songs, paths, from, false, dropTrailers);
    // A file the guess is unsure of is never repaired by a guess: the user names the encoding.
    auto candidates = [](const std::vector<core::TextEncoding>& list) {
        // Joins the names with a comma and a space, none before the first: two candidates A and B
        // give "A, B", and an empty list gives an empty text.
        std::string out;
        for (core::TextEncoding encoding : list)
            out += (out.empty() ? "" : ", ") + std::string(core::EncodingName(encoding));
        return out;
    };
    const std::size_t changing = plan.Count(core::Outcome::Change);
    const std::size_t unsure = plan.Count(core::Outcome::Unsure);
    if (dryRun) {
        // The dry run prints in groups: for each file that would change, the files its sheet
        // misses and then its texts; after these the trailers, and last the files the guess is
        // unsure of.
        for (const core::RepairStep& step : plan.steps) {
            if (step.outcome != core::Outcome::Change)
                continue;
            for (const std::u16string& name : step.repair.missingFiles)
                std::cout << "cue-missing\t" << context.Shown(step.path) << '\t' << Text(name)
                          << '\n';
            // One row for each text: path, frame, old text, new text and the encoding it was read
            // as. The note about a new tag is appended to the encoding column, not given a column
            // of its own.
            for (const core::SongRepair::Line& line : step.repair.lines)
                std::cout << "repair\t" << context.Shown(step.path) << '\t' << line.frame << '\t'
                          << Text(line.from) << '\t' << Text(line.to) << '\t'
                          << core::EncodingName(step.repair.encoding)
                          << (step.repair.newTag ? " (new ID3v2.3 tag)" : "") << '\n';
        }
        // Each garbled trailer the repaired tag holds, and what the batch does with it.
        for (const core::RepairStep& step : plan.steps)
            if (step.repair.trailerHeld && step.outcome != core::Outcome::Unreadable)
                std::cout << "id3v1\t" << context.Shown(step.path) << '\t'
                          << (step.repair.dropTrailer ? "remove" : "keep") << '\n';
        for (const core::RepairStep& step : plan.steps)
            if (step.outcome == core::Outcome::Unsure)
                std::cout << "unsure\t" << context.Shown(step.path) << '\t'
                          << candidates(step.repair.candidates) << '\n';
        std::cerr << changing << " files would be repaired, " << unsure << " need --from\n";
        return kAllDone;
    }
    // Files that will not be repaired are reported before the batch. For an unsure one the message
    // ends with its candidates in brackets, which are the encodings worth trying with --from.
    for (const core::RepairStep& step : plan.steps) {
        if (step.outcome == core::Outcome::Unsure)
            context.Fail(step.path, ReasonText(core::ReasonOf(step.outcome)) + " (" +
                                        candidates(step.repair.candidates) + ")");
        else if (step.outcome == core::Outcome::Unreadable)
            context.Fail(step.path, ReasonText(step.problem));
    }
    if (changing == 0 && unsure == 0)
        std::cerr << "no file needs repair\n";
    const int status =
        TagBatch(context, core::batch_title::kRepair, core::RepairSaves(*context.songs, plan));
    // A failure counted above, such as an unsure file, decides the status even if each save went
    // well. Without one, the status of the batch stands, which can still be kSomeNotDone after a
    // failed flush.
    return context.failures == 0 ? status : kSomeNotDone;
}

// The command's status, or a failure when what it printed could not all be written.
int OutputChecked(int status) {
    // errno is cleared so that a value found after the flush comes from the flush and not from
    // earlier work. If the stream had already failed before, errno may stay 0, and the message
    // then gives no cause.
    errno = 0;
    std::cout.flush();
    if (!std::cout) {
        const int error = errno;
        std::cerr << "songtidy-cli: cannot write to standard output"
                  << (error != 0 ? std::string(": ") + ReasonText(core::Reason::OfErrno(error))
                                 : "")
                  << '\n';
        // A usage error keeps its own status; a command that otherwise succeeded turns into
        // kSomeNotDone, so a script does not take a cut-off listing for a whole one.
        return status == kUsage ? kUsage : kSomeNotDone;
    }
    return status;
}

// Takes back the last batch in the journal and prints what happened. The result is read in order:
// found first, then readable, and the lists of files and folders after both have passed.
int Undo(Context& context) {
    core::Journal journal;
    const core::Journal::UndoResult result = journal.Undo();
    if (!result.found) {
        std::cerr << "songtidy-cli: nothing to undo\n";
        return kSomeNotDone;
    }
    if (!result.readable) {
        std::cerr << "songtidy-cli: the last batch's journal cannot be read; it was set aside and "
                     "no file was changed\n";
        return kSomeNotDone;
    }
    for (const auto& [from, to] : result.folders)
        std::cout << "renamed\t" << context.Shown(from) << "/\t"
                  << context.Shown(core::FileNameOf(to)) << "/\n";
    // Moves onto a path with a ".songtidy-swap-" name are left out of the listing, so the user
    // sees the real names and no in-between ones.
    for (const auto& [from, to] : result.renamed)
        if (to.find("/.songtidy-swap-") == std::string::npos)
            std::cout << "renamed\t" << context.Shown(from) << '\t'
                      << context.Shown(core::FileNameOf(to)) << '\n';
    for (const std::string& path : result.rewritten)
        std::cout << "restored\t" << context.Shown(path) << '\n';
    // Each refusal is counted by Fail, so an undo that restored just a part of the batch ends with
    // kSomeNotDone.
    for (const core::Journal::Refusal& refusal : result.refused)
        context.Fail(refusal.path, ReasonText(refusal.reason));
    std::cerr << "undone \"" << core::EnglishTitle(result.title) << "\": " << result.restored
              << " files";
    if (!result.folders.empty())
        std::cerr << " and " << result.folders.size() << " folders";
    std::cerr << '\n';
    if (result.kept)
        std::cerr << "songtidy-cli: some files could not be reached or written; the batch is "
                     "kept, undo again once they can be\n";
    return context.failures == 0 ? kAllDone : kSomeNotDone;
}

} // namespace

int main(int argc, char** argv) {
    core::KeepFreedMemory();
    CLI::App app{"SongTidy's rules for " + songtidy::tags::FormatNames() +
                     " files, without a window: list their texts, set fields, rename by tags, "
                     "repair garbled Chinese, undo the last batch.",
                 "songtidy-cli"};
    app.set_version_flag("--version", std::string(core::VersionText()));
    // Exactly one command must be given. A bare call is therefore a parse error, answered below
    // with the general help and the usage status.
    app.require_subcommand(1);
    // Empty means that the option was not given, in which case the settings file decides.
    std::string codePage;
    app.add_option("--code-page", codePage,
                   "Code page of ID3v1 texts and old file names, or auto to guess each "
                   "(default: the window's setting, else auto)");
    // These two are shared by the commands that take paths, which works because one command is
    // parsed in a run. The parser keeps references to the variables, so they have to live until
    // parse has returned.
    std::vector<std::string> paths;
    bool recursive = false;
    auto withPaths = [&](CLI::App* command) {
        command->add_option("PATH", paths, "Song files or folders")->required();
        command->add_flag("-r,--recursive", recursive, "Take sub-folders of folders too");
    };

    CLI::App* show = app.add_subcommand("show", "List each file's texts as the window shows them");
    // Shared by "show" and "cover show", of which one run can use one.
    bool json = false;
    show->add_flag("--json", json, "One JSON object per file and line");
    bool noCache = false;
    show->add_flag("--no-cache", noCache,
                   "Read every file, not what the cache kept of files unchanged since");
    withPaths(show);

    CLI::App* set = app.add_subcommand("set", "Write fields with the window's rules");
    // Every field, as the editor offers them; a file whose format does not hold one keeps it.
    std::array<std::string, songtidy::tags::kFieldCount> fields;
    // The option objects are kept because an empty text is a real value: --title "" sets an empty
    // title, and just the option's count tells that apart from a title not given.
    std::array<CLI::Option*, songtidy::tags::kFieldCount> given{};
    std::array<std::string, songtidy::tags::kFieldCount> fieldOptions;
    for (std::size_t f = 0; f < songtidy::tags::kFieldCount; ++f) {
        const std::string key(songtidy::tags::FieldKey(songtidy::tags::FieldAt(f)));
        // Built from the field's key, so a key "title" gives "--title". The names are kept in an
        // array because an error message further down quotes them.
        fieldOptions[f] = "--" + key;
        given[f] = set->add_option(fieldOptions[f], fields[f], "New " + key);
    }
    bool dryRunSet = false;
    set->add_flag("--dry-run", dryRunSet, "Print the plan and change nothing");
    withPaths(set);

    CLI::App* rename = app.add_subcommand("rename", "Rename files by their tags");
    int rule = 0;
    bool dryRun = false, number = false;
    rename
        ->add_option("--rule", rule,
                     "1: artist - title, 2: title - artist, 3: artist - (n)title, "
                     "4: album - title")
        ->required()
        ->check(CLI::Range(1, 4));
    rename->add_flag("--dry-run", dryRun, "Print the plan and change nothing");
    rename->add_flag("--number-collisions", number,
                     "Give names that collide \" (2)\", \" (3)\"... instead of leaving them");
    withPaths(rename);

    CLI::App* repair = app.add_subcommand(
        "repair", "Write garbled texts as Unicode: GBK, Big5 or UTF-8 bytes in frames marked "
                  "Latin-1, a trailer of them, bytes that are not UTF-8 where the format says "
                  "UTF-8, and Unicode texts an old program made of such bytes (\"ÖÜ½ÜÂ×\")");
    bool dryRunRepair = false;
    // Stays empty when the option is not given, which later means guessing. The check ignores
    // case, so "GBK" is accepted like "gbk".
    std::string from;
    repair->add_flag("--dry-run", dryRunRepair, "Print each text old and new, change nothing");
    bool dropTrailers = false;
    repair->add_flag("--drop-id3v1", dropTrailers,
                     "Remove each garbled ID3v1 trailer whose every text the (repaired) ID3v2 "
                     "tag holds; without it such trailers are kept for old players");
    repair
        ->add_option("--from", from,
                     "Read the texts as this encoding instead of guessing: gbk, big5, utf8 or "
                     "cp1252 (cp1252 changes only texts a format says are UTF-8)")
        ->check(CLI::IsMember({"gbk", "big5", "utf8", "cp1252"}, CLI::ignore_case));
    withPaths(repair);
    CLI::App* repairNames = app.add_subcommand(
        "repair-names",
        "Rename files, and folders inside the folders given, whose names are GBK, Big5 or "
        "Windows-1252 bytes to the UTF-8 form");
    bool dryRunNames = false, numberNames = false;
    repairNames->add_flag("--dry-run", dryRunNames, "Print the plan and change nothing");
    repairNames->add_flag("--number-collisions", numberNames,
                          "Give names that collide \" (2)\", \" (3)\"... instead of leaving them");
    withPaths(repairNames);
    CLI::App* cover =
        app.add_subcommand("cover", "Show, extract, set or remove the pictures songs hold");
    // The cover command does nothing by itself; one of its four own commands has to follow.
    cover->require_subcommand(1);
    CLI::App* coverShow = cover->add_subcommand(
        "show", "List each picture: type, MIME type, bytes, width x height, description");
    coverShow->add_flag("--json", json, "One JSON object per file and line");
    withPaths(coverShow);
    CLI::App* coverExtract = cover->add_subcommand(
        "extract", "Write each file's cover (its front cover, else its first picture) as "
                   "cover.jpg, cover.png... beside it, never over another file");
    std::string extractTo;
    coverExtract->add_option("--to", extractTo, "Write the images into this folder instead");
    withPaths(coverExtract);
    CLI::App* coverSet = cover->add_subcommand(
        "set", "Make an image each file's front cover, first of its pictures (other front "
               "covers go, other pictures stay)");
    std::string coverImage;
    coverSet->add_option("--image", coverImage, "The image: JPEG, PNG, GIF, BMP or WebP");
    bool fromFolder = false;
    coverSet->add_flag("--from-folder", fromFolder,
                       "Each file's image from its own folder: cover, folder, front or 封面 with "
                       ".jpg, .jpeg or .png, any case");
    bool neverSmaller = false, dryRunCover = false;
    coverSet->add_flag("--never-smaller", neverSmaller,
                       "Keep a front cover that has more pixels than the image");
    coverSet->add_flag("--dry-run", dryRunCover, "Print the plan and change nothing");
    withPaths(coverSet);
    CLI::App* coverRemove = cover->add_subcommand("remove", "Remove every picture of each file");
    bool keepFront = false;
    coverRemove->add_flag("--keep-front", keepFront, "Keep the first front cover");
    coverRemove->add_flag("--dry-run", dryRunCover, "Print the plan and change nothing");
    withPaths(coverRemove);
    CLI::App* undo = app.add_subcommand("undo", "Undo the last batch (the window's included)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Help and version requests are thrown as exceptions that derive from ParseError. Their
        // handlers must stand before the general one, or asking for help would be reported as a
        // usage error.
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // The message, then the help of the command that was being given.
        std::cerr << "songtidy-cli: " << e.what() << "\n\n";
        // Starts with the program itself and moves to the command that was parsed, if any:
        // "rename" without --rule prints the help of rename, a call without a command the general
        // one.
        CLI::App* given = &app;
        for (CLI::App* command : app.get_subcommands())
            given = command;
        std::cerr << given->help();
        return kUsage;
    }

    Context context;
    // The order matters: the settings file first, then the command line over it, and the song
    // reader last, since it is built from the finished options.
    context.options = core::SongOptions::FromSettings(core::IniFile(core::SettingsPath()));
    if (!codePage.empty())
        context.options.codePage = codePage;
    context.songs = std::make_unique<core::SongFiles>(context.options);
    // A code page counts as unknown when the reader ends up with a page of another name than the
    // one asked for; automatic guessing has no fixed page and is exempt. The test covers the
    // option alone, so a name from the settings file does not end the command.
    if (!codePage.empty() && !context.songs->AutoCodePage() &&
        context.songs->Page().name() != codePage) {
        std::cerr << "songtidy-cli: unknown code page: " << codePage << '\n';
        return kUsage;
    }
    // A reader that goes away (`| head -1`) or a full disk must not end a batch half done:
    // writes to standard output fail instead of killing the program, the batch runs to its end
    // and its done mark, and the failure is reported after it.
    std::signal(SIGPIPE, SIG_IGN);
    // The command runs inside a lambda so that each return in it, usage errors included, passes
    // through the output check.
    return OutputChecked([&]() -> int {
        if (show->parsed())
            return Show(context, paths, recursive, json, noCache);
        if (set->parsed()) {
            core::EditValues values;
            bool any = false;
            for (std::size_t f = 0; f < songtidy::tags::kFieldCount; ++f) {
                // A field not given is skipped and has no entry set in values, so it is not among
                // the edits. One given as empty text does get an entry.
                if (given[f]->count() == 0)
                    continue;
                // Arguments are plain bytes, so the text is checked before it is converted. The
                // command stops here, before any file is read.
                if (!core::IsValidUtf8(fields[f])) {
                    std::cerr << "songtidy-cli: " << fieldOptions[f] << ": not UTF-8 text\n";
                    return kUsage;
                }
                values[f] = std::u16string(core::TrimBlanks(core::FromUtf8(fields[f])));
                any = true;
            }
            if (!any) {
                std::cerr << "songtidy-cli: set: give at least one field\n\n" << set->help();
                return kUsage;
            }
            return Set(context, paths, recursive, values, dryRunSet);
        }
        if (rename->parsed())
            return Rename(context, paths, recursive, rule, dryRun, number);
        // An empty --from becomes no value, which tells the planner to guess.
        if (repair->parsed())
            return Repair(context, paths, recursive, dryRunRepair,
                          from.empty() ? std::nullopt : core::EncodingByName(from), dropTrailers);
        if (repairNames->parsed())
            return RepairNames(context, paths, recursive, dryRunNames, numberNames);
        if (coverShow->parsed())
            return CoverShow(context, paths, recursive, json);
        if (coverExtract->parsed())
            return CoverExtract(context, paths, recursive, extractTo);
        if (coverSet->parsed()) {
            core::CoverEdit edit;
            // True when neither or both of the two options were given: no image and no
            // --from-folder compares true with true, both together false with false. Exactly one
            // of them passes.
            if (coverImage.empty() == !fromFolder) {
                std::cerr << "songtidy-cli: cover set: give --image FILE or --from-folder\n\n"
                          << coverSet->help();
                return kUsage;
            }
            if (!fromFolder) {
                // The image is read once, before any song is looked at, so a bad image ends the
                // command with nothing changed. EINVAL is this function's sign for content that is
                // not a usable image; other values are ordinary system errors.
                std::optional<std::string> image = core::ReadCoverImage(coverImage);
                if (!image) {
                    std::cerr << "songtidy-cli: " << coverImage << ": "
                              << (errno == EINVAL
                                      ? "not a whole JPEG, PNG, GIF, BMP or WebP image of at "
                                        "most 64 MiB"
                                      : ReasonText(core::Reason::OfErrno(errno)))
                              << '\n';
                    return kUsage;
                }
                edit.image = std::move(*image);
            }
            // With --from-folder the image in the edit stays empty, and the plan takes each song's
            // image from its own folder.
            edit.fromFolder = fromFolder;
            edit.neverSmaller = neverSmaller;
            return Covers(context, paths, recursive, edit, dryRunCover);
        }
        if (coverRemove->parsed()) {
            core::CoverEdit edit;
            // Removal uses the same plan and batch as setting a cover and differs just in the kind
            // of edit.
            edit.kind =
                keepFront ? core::CoverEdit::Kind::KeepFront : core::CoverEdit::Kind::RemoveAll;
            return Covers(context, paths, recursive, edit, dryRunCover);
        }
        if (undo->parsed())
            return Undo(context);
        // Each command registered above has its branch before this point, so this is reached only
        // by one that was added without a branch.
        return kUsage;
    }());
}
