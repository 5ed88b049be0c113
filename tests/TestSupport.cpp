/*
 * Gives the tests their folders, files and child processes. A test makes a TempDir, fills it with
 * CopyFixture or MakeSong, runs a program with Run, and compares FolderBytes or TreeBytes from
 * before and after. Run replaces its child with another program, while InChild calls a function in
 * a forked copy of the test process, and the two variants built on it first change a limit or the
 * user there. Setup failures in the parent mostly throw; those in a child come back as exit codes.
 */
#include "TestSupport.h"

#include <sys/stat.h>

#include "Utf.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "songtidy-test-XXXXXX");
    // mkdtemp writes the final name over the X's, so it needs a writable buffer ending in a null.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
}

// Gives the owner full rights back first, since a test may have made the folder read-only and its
// entries could then not be removed. The error_code overloads keep failures from throwing out of
// the destructor.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> TempDir::Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

std::filesystem::path Fixture(const std::string& name) {
    return std::filesystem::path(SONGTIDY_FIXTURES) / name;
}

Bytes ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::filesystem::path CopyFixture(const std::string& fixture, const TempDir& dir,
                                  const std::string& name) {
    std::filesystem::path target = dir / name;
    // Writing the bytes anew means a new copy does not inherit the fixture's permissions, such as
    // read-only.
    WriteBytes(target, ReadBytes(Fixture(fixture)));
    return target;
}

ProcessResult Run(const std::vector<std::string>& argv) {
    return Run(argv, false);
}

// Forks, points the child's output at the pipe and reads until it closes, then collects the exit
// status. A program that cannot be started gives exit code 127, not an exception.
ProcessResult Run(const std::vector<std::string>& argv, bool apart) {
    int pipefd[2];
    if (::pipe(pipefd) != 0)
        throw std::runtime_error("pipe failed");
    // Standard error apart goes to a file, so neither stream can fill up while the other is read.
    char errors[] = "/tmp/songtidy-stderr-XXXXXX";
    const int errorFd = apart ? ::mkstemp(errors) : -1;
    if (apart && errorFd < 0)
        throw std::runtime_error("mkstemp failed");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        ::dup2(apart ? errorFd : pipefd[1], 2);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        // A program that reads its input meets end of file at once instead of waiting on the
        // terminal.
        int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        // execvp finds the end of the arguments by this null pointer.
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    ProcessResult result;
    char buf[4096];
    // Reading comes before waitpid: a child that fills the pipe would block while the parent
    // waited for it. End of file arrives only when all write ends are closed, which is why the
    // parent has closed its own.
    for (;;) {
        ssize_t n = ::read(pipefd[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.output.append(buf, static_cast<std::size_t>(n));
    }
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code and gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (apart) {
        // The child has ended by now, so its error text is in the file.
        const Bytes bytes = ReadBytes(errors);
        result.errors.assign(bytes.begin(), bytes.end());
        ::close(errorFd);
        ::unlink(errors);
    }
    return result;
}

// An exception in fn becomes exit code 98. Only the low eight bits of a result survive, so fn
// returning 256 is seen as 0. _exit skips the parent's exit handlers and buffered output, which
// the child has copies of.
int InChild(const std::function<int()>& fn) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = fn();
        } catch (...) {
            code = 98;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int InChildWithFileSizeLimit(std::uint64_t limit, const std::function<int()>& fn) {
    return InChild([&] {
        ::signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG
        // Soft and hard limit both change, but only in the child; the test process keeps its own.
        // Code 97 means the limit could not be set.
        rlimit rl{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0)
            return 97;
        return fn();
    });
}

int InChildAsNobody(const std::function<int()>& fn) {
    // Checked before forking, so -2 reaches the caller unchanged; as a child's exit code it would
    // turn into 254.
    if (::geteuid() != 0)
        return -2;
    return InChild([&] {
        // The group goes first: once setuid has given up root, setgid would be refused.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 96;
        return fn();
    });
}

std::string Utf8(const std::u16string& text) {
    return songtidy::utf::ToUtf8(text);
}

std::vector<std::string> FfmpegTone(double seconds) {
    std::string duration = std::to_string(seconds);
    // to_string writes six decimals: 0.3 gives "0.300000", cut to "0.3", and 2 gives "2.000000",
    // cut to "2.".
    duration.erase(duration.find_last_not_of('0') + 1);
    return {"ffmpeg", "-hide_banner",
            "-v",     "error",
            "-f",     "lavfi",
            "-i",     "sine=frequency=440:duration=" + duration,
            "-ac",    "1",
            "-ar",    "22050"};
}

std::filesystem::path MakeSong(const TempDir& dir, const std::string& name,
                               const std::string& codec, const std::vector<std::string>& metadata,
                               double seconds) {
    std::vector<std::string> argv = FfmpegTone(seconds);
    argv.insert(argv.end(), {"-c:a", codec, "-map_metadata", "-1", "-fflags", "+bitexact"});
    // This later "-ar" overrides the 22050 that FfmpegTone has already put in the command.
    if (codec == "libopus")
        argv.insert(argv.end(), {"-ar", "48000"}); // the rates Opus knows
    for (const std::string& m : metadata)
        argv.insert(argv.end(), {"-metadata", m});
    argv.insert(argv.end(), {"-y", (dir / name).string()});
    const ProcessResult r = Run(argv);
    // This form of Run merges standard error into output, so the message holds ffmpeg's own words.
    if (r.exitCode != 0)
        throw std::runtime_error("ffmpeg: " + r.output);
    return dir / name;
}

std::uint64_t InodeOf(const std::filesystem::path& path) {
    struct stat st {};
    // stat follows a symbolic link, so the inode is that of its target.
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::map<std::string, Bytes> FolderBytes(const std::filesystem::path& folder) {
    std::map<std::string, Bytes> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file())
            out[entry.path().filename().string()] = ReadBytes(entry.path());
    return out;
}

std::map<std::string, Bytes> TreeBytes(const std::filesystem::path& folder) {
    std::map<std::string, Bytes> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // Keys are relative, so /t/x/a/b.mp3 under /t/x becomes "a/b.mp3".
        const std::string name = entry.path().lexically_relative(folder).string();
        // Folders get entries too, so an empty folder that appears, vanishes or is renamed shows
        // in a comparison.
        if (entry.is_directory())
            out[name + "/"] = {};
        else
            out[name] = ReadBytes(entry.path());
    }
    return out;
}

} // namespace testing_support
