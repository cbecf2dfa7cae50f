// The file tools of the API agent harness: path checks, the write protection check, and read_file,
// list_dir, grep, write_file and edit_file.
#include "local_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "harness_texts.hpp"
#include "velkarin/common/regex.hpp"
#include "velkarin/common/utf8.hpp"
#include "velkarin/protocol/trust_paths.hpp"

namespace velkarin::node::harness {

namespace fs = std::filesystem;
namespace json = common::json;
using common::fail;
using common::Result;
using common::Status;

namespace {

// Turns an errno value into the platform's message text; callers copy errno first wherever a later
// call such as close could overwrite it.
std::string systemReason(int error) {
    return std::system_category().message(error);
}

// Whatever stringMember does not yield reads as an empty text, so an absent argument and an empty
// one are handled alike; for list_dir and grep, an absent path becomes the working folder.
std::string_view textArg(const json::object& args, std::string_view key) {
    return common::stringMember(args, key).value_or(std::string_view{});
}

// Whether `relative` (from lexically_relative) names a place inside the folder it is relative to.
bool staysInside(const fs::path& relative) {
    // lexically_relative gives an empty path when the two paths have no common root, so empty
    // counts as outside. A first element other than ".." (that is, "." for the folder itself, or a
    // name) counts as inside: "../x" is outside, "a/b" is inside.
    if (relative.empty() || relative.is_absolute()) return false;
    return *relative.begin() != "..";
}

// `path` lexically normal and without a trailing separator.
fs::path normalPath(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    // lexically_normal keeps a trailing separator as an empty filename, as in "/w/sub/". Dropping
    // it gives "/w/sub", so the relative form is "sub" rather than "sub/". The root "/" also has
    // no filename but is kept as it is.
    if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
    return normal;
}

// The path the tables of protected files see for a place reached through a link: relative to the
// working folder inside it, the absolute path outside.
std::string tableForm(const fs::path& workDir, const fs::path& real) {
    // With workDir /w, a link that resolves to /w/a/b yields "a/b", and one that resolves to
    // /etc/x yields "/etc/x".
    const fs::path relative = real.lexically_relative(workDir);
    return staysInside(relative) ? relative.generic_string() : real.generic_string();
}

// Reads at most `limit` bytes of the regular file at `path`; `truncated` tells whether more
// followed. Opening never blocks (a FIFO is refused, not waited on).
Result<std::string> readRegularFile(const fs::path& path, std::string_view shown, size_t limit,
                                    bool* truncated = nullptr) {
    // O_NONBLOCK makes open return at once on a FIFO, which the fstat check below then refuses.
    // O_CLOEXEC keeps the descriptor from being inherited by any child process started while it is
    // open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(tool_texts::fileFailure(shown, systemReason(errno)));
    // Closes the descriptor on every return path below, the error returns included.
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(tool_texts::fileFailure(shown, systemReason(errno)));
    // A folder gets the system's EISDIR text; a FIFO, socket or device gets kNotRegularFile
    // instead.
    if (S_ISDIR(st.st_mode)) return fail(tool_texts::fileFailure(shown, systemReason(EISDIR)));
    if (!S_ISREG(st.st_mode)) return fail(tool_texts::fileFailure(shown, tool_texts::kNotRegularFile));
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(tool_texts::fileFailure(shown, systemReason(errno)));
        if (n == 0) break;
        data.append(buffer, static_cast<size_t>(n));
        // Reading stops as soon as more than limit bytes are held, so at most limit plus one 64
        // KiB chunk is read; the extra bytes only show that the file is longer.
        if (data.size() > limit) break;
    }
    // Truncation is judged before the cut. With limit 10 and a 25-byte file, all 25 bytes arrive
    // in one chunk, truncated becomes true and 10 bytes are kept; a file of exactly 10 bytes is
    // not truncated.
    if (truncated) *truncated = data.size() > limit;
    if (data.size() > limit) data.resize(limit);
    return data;
}

// Replaces the content of the file at `path` (created with its parent folders when missing).
Status writeWholeFile(const fs::path& path, std::string_view data, std::string_view shown) {
    std::error_code ec;
    // Missing parent folders are created first; for a folder that already exists,
    // create_directories reports no error.
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(tool_texts::fileFailure(shown, ec.message()));
    // O_TRUNC empties an existing file before the new bytes go in, and O_NONBLOCK keeps a FIFO at
    // the path from blocking the open. A new file gets mode 0666 less the process umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return fail(tool_texts::fileFailure(shown, systemReason(errno)));
    struct stat st {};
    // Anything other than a regular file behind the path, such as a FIFO or a device, is refused;
    // an fstat failure gets the same text.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(tool_texts::fileFailure(shown, tool_texts::kNotRegularFile));
    }
    // write may take fewer bytes than asked, so the loop resumes at done until all of data is
    // written; a write interrupted by a signal (EINTR) is retried.
    for (size_t done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // errno is saved before close, which could overwrite it.
            const int error = errno;
            ::close(fd);
            return fail(tool_texts::fileFailure(shown, systemReason(error)));
        }
        done += static_cast<size_t>(n);
    }
    // close can report a write error that surfaced late, so a failed close fails the whole write.
    if (::close(fd) != 0) return fail(tool_texts::fileFailure(shown, systemReason(errno)));
    return common::Ok{};
}

// A regular expression that matches `needle` literally, ignoring case (Unicode case folding).
Result<common::Regex> literalCaseless(std::string_view needle) {
    std::string pattern;
    for (const char c : needle) {
        const auto byte = static_cast<unsigned char>(c);
        // Every ASCII byte other than a letter or digit gets a backslash, so regex syntax in the
        // needle is taken literally: "a.b(" becomes a\.b\( in the pattern. Bytes from 0x80 up pass
        // unchanged, which keeps multibyte UTF-8 sequences whole.
        const bool plain = byte >= 0x80 || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= 'A' && byte <= 'Z');
        if (!plain) pattern += '\\';
        pattern += c;
    }
    return common::Regex::compile(pattern, {.caseless = true});
}

// State of one grep run. The folder walk and the search of each file share the results list and
// the stop flag, and both stop adding hits once full() holds. The three references must outlive
// the walk; grepTool keeps their targets alive for the whole call.
struct GrepWalk {
    const fs::path& workDir;
    const common::Regex& needle;
    const std::atomic<bool>& stop;
    std::vector<std::string> results;

    // True after GREP_MAX_RESULTS hits, or once the turn's stop flag is set; relaxed ordering is
    // enough because only the flag's own value is read.
    bool full() const { return results.size() >= GREP_MAX_RESULTS || stop.load(std::memory_order_relaxed); }

    void file(const fs::path& path) {
        bool truncated = false;
        // The limit is GREP_MAX_FILE_BYTES - 1, so a file must stay under that size to be
        // searched. A 999,999-byte file is read whole, while a 1,000,000-byte file reads past the
        // limit, comes back truncated and is skipped.
        auto bytes = readRegularFile(path, path.native(), GREP_MAX_FILE_BYTES - 1, &truncated);
        if (!bytes || truncated) return;  // unreadable counts as empty; larger ones are not read
        // The search runs on the text as returned by toValidUtf8, not on the raw bytes.
        const std::string text = common::toValidUtf8(*bytes);
        const std::string shown = path.lexically_relative(workDir).generic_string();
        std::string_view rest = text;
        // Line numbers start at 1. After a final newline, rest is empty and the loop ends, so no
        // extra empty line is searched. The loop also stops in the middle of a file once full()
        // turns true.
        for (size_t number = 1; !rest.empty() && !full(); ++number) {
            const size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
            // A CR before the LF is dropped, so CRLF files match and show like LF files.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            auto hit = needle.find(line);
            // A failed match and a match that found nothing both skip the line.
            if (!hit || !hit->has_value()) continue;
            // Each hit reads path:line: text, with the path relative to the working folder in
            // forward slashes and the line cut to GREP_LINE_CHARS code points, as in src/a.cpp:12:
            // int x;
            results.push_back(shown + ":" + std::to_string(number) + ": " +
                              std::string(common::cutToCodePoints(line, GREP_LINE_CHARS)));
        }
    }

    Status folder(const fs::path& dir, int depth) {
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec) return common::Ok{};  // an unreadable folder is skipped
        for (; it != fs::directory_iterator{} && !full(); it.increment(ec)) {
            // An error while advancing quietly ends the listing of this folder, and the parent
            // folder's walk goes on.
            if (ec) return common::Ok{};
            const std::string name = it->path().filename().string();
            // These two folder names are skipped at every depth, whatever they contain.
            if (name == "node_modules" || name == ".git") continue;
            // symlink_status does not follow links, so a link to a file or folder is neither a
            // directory nor a regular file below and is never entered or read. Unlike an
            // unreadable folder, an error here fails the whole grep.
            const fs::file_status status = it->symlink_status(ec);
            if (ec) {
                return fail(tool_texts::fileFailure(it->path().lexically_relative(workDir).generic_string(),
                                                    ec.message()));
            }
            if (fs::is_directory(status)) {
                // The start folder is depth 0, so with GREP_MAX_DEPTH 8 the folders down to 8
                // levels below it are searched, and their own subfolders are not entered.
                if (depth < GREP_MAX_DEPTH) {
                    // A failure anywhere deeper in the walk ends the whole walk with that error.
                    if (auto walked = folder(it->path(), depth + 1); !walked) return walked;
                }
            } else if (fs::is_regular_file(status)) {
                file(it->path());
            }
        }
        return common::Ok{};
    }
};

}  // namespace

Result<ToolPath> lexicalToolPath(const fs::path& workDir, std::string_view given, bool emptyIsWorkDir) {
    // An empty text is an error here only when the caller does not let it stand for the working
    // folder.
    if (given.empty() && !emptyIsWorkDir) return fail(std::string(tool_texts::kPathRequired));
    ToolPath path;
    path.shown = std::string(given);
    // The / operator of fs::path replaces the base when the argument is absolute, so "/etc/x"
    // becomes /etc/x and is refused below. "a/../../b" normalizes to the parent of the working
    // folder and is refused too. An allowed empty text makes full the working folder itself, whose
    // relative form is ".".
    path.full = given.empty() ? workDir : normalPath(workDir / fs::path(path.shown));
    const fs::path relative = path.full.lexically_relative(workDir);
    if (!staysInside(relative)) return fail(tool_texts::outsideWorkDir(given));
    path.relative = relative.generic_string();
    return path;
}

Status checkLinksStayInside(const fs::path& workDir, const ToolPath& path) {
    // Where the existing part of the path really leads, every link on the way resolved.
    std::error_code ec;
    // weakly_canonical resolves the longest existing prefix through its links and appends the rest
    // as text, so a file still to be created is judged by where its parent leads. Because workDir
    // is canonical too, a plain lexical comparison then decides.
    const fs::path real = fs::weakly_canonical(path.full, ec);
    if (ec) return fail(tool_texts::fileFailure(path.shown, ec.message()));
    if (!staysInside(real.lexically_relative(workDir))) return fail(tool_texts::outsideWorkDir(path.shown));
    return common::Ok{};
}

Result<ToolPath> resolveToolPath(const fs::path& workDir, std::string_view given, bool emptyIsWorkDir) {
    // The text check runs first, so a path that is outside by its text alone is refused without
    // touching the file system.
    auto path = lexicalToolPath(workDir, given, emptyIsWorkDir);
    if (!path) return path;
    // inside.error() carries the failure of the Status over into the Result type.
    if (auto inside = checkLinksStayInside(workDir, *path); !inside) return inside.error();
    return path;
}

Status assertMutableLocalFile(const fs::path& workDir, const ToolPath& path) {
    const std::string& shown = path.shown;
    // A protected configuration path is refused by its relative text alone, whether or not the
    // file exists, and before any link is looked at.
    if (auto reason = protocol::protectedConfigReason(path.relative)) {
        return fail(tool_texts::protectedFile(*reason, shown));
    }
    struct stat st {};
    // lstat examines the entry itself, not the place a link points to.
    if (::lstat(path.full.c_str(), &st) != 0) {
        const int error = errno;
        // ENOENT or ENOTDIR means there is no existing entry to protect, so the write may go on.
        if (error == ENOENT || error == ENOTDIR) return common::Ok{};
        // When the entry cannot be examined for any other reason, a protected linter configuration
        // path is refused with its own text, and any other path gets the system's message.
        if (protocol::protectedLinterConfigReason(path.relative))
            return fail(tool_texts::configUnverifiable(shown));
        return fail(tool_texts::fileFailure(shown, systemReason(error)));
    }
    // Together with the missing-file case above, this means a protected linter configuration may
    // be created but not replaced once it exists.
    if (auto reason = protocol::protectedLinterConfigReason(path.relative)) {
        return fail(tool_texts::existingLinterConfig(*reason, shown));
    }
    // A link is judged by its final target. canonical needs the whole chain to resolve, so a
    // dangling or looping link is refused.
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        const fs::path target = fs::canonical(path.full, ec);
        if (ec) return fail(tool_texts::unresolvableLink(shown));
        // The target is checked against both tables in the form that tableForm gives: relative
        // inside the working folder, absolute outside it.
        const std::string form = tableForm(workDir, target);
        auto reason = protocol::protectedConfigReason(form);
        if (!reason) reason = protocol::protectedLinterConfigReason(form);
        if (reason) return fail(tool_texts::linkToProtected(*reason, shown));
    }
    return common::Ok{};
}

namespace {

// The path of a file to write: the text check, the write protection check (which names a link to a
// protected file for what it is, wherever it points), then the link check.
Result<ToolPath> writablePath(const fs::path& workDir, std::string_view given) {
    auto path = lexicalToolPath(workDir, given, false);
    if (!path) return path;
    if (auto allowed = assertMutableLocalFile(workDir, *path); !allowed) return allowed.error();
    if (auto inside = checkLinksStayInside(workDir, *path); !inside) return inside.error();
    return path;
}

}  // namespace

Result<std::string> readFileTool(const fs::path& workDir, const json::object& args) {
    // The path is required here, because emptyIsWorkDir keeps its default of false.
    auto path = resolveToolPath(workDir, textArg(args, "path"));
    if (!path) return path.error();
    bool truncated = false;
    // At most READ_MAX bytes come back; a longer file is cut and marked rather than failing the
    // call.
    auto bytes = readRegularFile(path->full, path->shown, READ_MAX, &truncated);
    if (!bytes) return bytes.error();
    std::string text = common::toValidUtf8(*bytes);
    if (truncated) text += "\n" + std::string(tool_texts::kTruncated);
    return text;
}

Result<std::string> listDirTool(const fs::path& workDir, const json::object& args) {
    auto path = resolveToolPath(workDir, textArg(args, "path"), true);
    if (!path) return path.error();
    std::error_code ec;
    // Entries arrive in the order directory_iterator yields them, which the standard leaves
    // unspecified, and "." and ".." are never among them.
    fs::directory_iterator it(path->full, ec);
    if (ec) return fail(tool_texts::fileFailure(path->shown, ec.message()));
    std::string out;
    size_t count = 0;
    // The listing stops after LIST_MAX entries and gives no sign that more exist.
    for (; it != fs::directory_iterator{} && count < LIST_MAX; it.increment(ec)) {
        if (ec) return fail(tool_texts::fileFailure(path->shown, ec.message()));
        std::error_code statusError;
        // symlink_status does not follow links, so a link to a folder shows without the trailing
        // slash, and an entry whose status cannot be read shows as a plain name.
        const bool folder = fs::is_directory(it->symlink_status(statusError));
        // count goes up here, so a separator goes before every entry except the first.
        if (count++ > 0) out += '\n';
        out += it->path().filename().string();
        if (folder) out += '/';
    }
    // An empty folder gets a fixed marker instead of empty output.
    if (count == 0) return std::string(tool_texts::kEmptyFolder);
    return out;
}

Result<std::string> grepTool(const fs::path& workDir, const json::object& args,
                             const std::atomic<bool>& stop) {
    const std::string_view pattern = textArg(args, "pattern");
    // The pattern is checked before the path, so a call that has neither reports the missing
    // pattern.
    if (pattern.empty()) return fail(std::string(tool_texts::kNeedleRequired));
    auto path = resolveToolPath(workDir, textArg(args, "path"), true);
    if (!path) return path.error();
    auto needle = literalCaseless(pattern);
    if (!needle) return needle.error();
    GrepWalk walk{workDir, *needle, stop, {}};
    std::error_code ec;
    // Anything that is not a regular file, including a path that does not exist, goes to the
    // folder walk; there, a start folder that cannot be opened yields the no-match text rather
    // than an error.
    if (fs::is_regular_file(fs::status(path->full, ec))) {  // a file (or a link to one inside)
        walk.file(path->full);
    } else if (auto walked = walk.folder(path->full, 0); !walked) {
        return walked.error();
    }
    if (walk.results.empty()) return std::string(tool_texts::kNoMatch);
    std::string out;
    // Hits are joined in the order the walk found them, one per line.
    for (const auto& line : walk.results) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

Result<std::string> writeFileTool(const fs::path& workDir, const json::object& args) {
    auto path = writablePath(workDir, textArg(args, "path"));
    if (!path) return path.error();
    const auto content = common::stringMember(args, "content");
    // content must be present but may be empty, which leaves an empty file.
    if (!content) return fail(std::string(tool_texts::kContentRequired));
    if (auto written = writeWholeFile(path->full, *content, path->shown); !written) return written.error();
    // The reported size counts bytes, so the content "ğ" reports 2.
    return tool_texts::written(path->relative, content->size());
}

Result<std::string> editFileTool(const fs::path& workDir, const json::object& args) {
    auto path = writablePath(workDir, textArg(args, "path"));
    if (!path) return path.error();
    const std::string_view oldText = textArg(args, "old_string");
    const std::string_view newText = textArg(args, "new_string");
    // With a limit of SIZE_MAX - 1 the whole file is read, so an edit never writes back a cut
    // copy.
    auto content = readRegularFile(path->full, path->shown, SIZE_MAX - 1);
    if (!content) return content.error();
    // The search runs on the file's bytes, so that bytes that are not UTF-8 elsewhere in the file
    // are written back exactly as they were.
    size_t count = 0;
    size_t first = std::string::npos;
    // An empty old_string is never searched for, so it ends as missing below.
    if (!oldText.empty()) {
        // The search resumes after the end of each hit, so overlapping hits count once: "aa" in
        // "aaa" is found at 0, the next search starts at 2, and count ends at 1.
        for (size_t at = content->find(oldText); at != std::string::npos;
             at = content->find(oldText, at + oldText.size())) {
            if (count++ == 0) first = at;
        }
    }
    if (count == 0) return fail(std::string(tool_texts::kOldStringMissing));
    // More than one hit is refused with the count, and the file stays untouched on both of these
    // failures.
    if (count > 1) return fail(tool_texts::oldStringRepeated(count));
    // An absent new_string reads as empty, so in that case the matched text is deleted.
    content->replace(first, oldText.size(), newText);
    if (auto written = writeWholeFile(path->full, *content, path->shown); !written) return written.error();
    return tool_texts::edited(path->relative);
}

}  // namespace velkarin::node::harness
