/*
 * Reads a gzip-compressed tar stream front to back in 512-byte blocks and writes its folders,
 * files and links under a target folder. The main loop parses a header, settles the entry's name,
 * checks the path and only then touches the disk. File data is read in step with the headers, so a
 * branch that left some of it unread would make the loop take data for a header. Long-name and
 * extended headers store a name or link text that the next ordinary entry uses up. Links are
 * checked twice: by their text before creation, and as resolved on disk at the end.
 */
#include "desktop/infra/archive/tar_gz.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "shared/utils/unique_fd.hpp"

namespace vozira_kelvo::infra::archive {

namespace fs = std::filesystem;
using vozira_shared::Result;
using Done = Result<std::monostate, std::string>;

namespace {

// Headers take one block, and entry data is padded to a multiple of it.
constexpr std::size_t block = 512;
// A name or link text longer than this (in a long-name or extended header) is refused.
constexpr std::size_t longest_name = 4096;

// Closes the stream on each return path of the unpacking; unique_ptr skips the call when the open
// gave null.
struct GzCloser {
    void operator()(gzFile file) const { gzclose(file); }
};
using GzFile = std::unique_ptr<std::remove_pointer_t<gzFile>, GzCloser>;

// Must be called before another library call can change errno.
std::string errno_text() { return std::strerror(errno); }

// Reads exactly `size` bytes; false at a short read (a truncated or corrupt archive).
bool read_exactly(gzFile file, char* into, std::size_t size) {
    while (size > 0) {
        // gzread takes an unsigned count but returns an int, so a request is held to 1 MiB and the
        // loop asks again for the rest.
        const int got = gzread(file, into, static_cast<unsigned>(std::min<std::size_t>(size, 1 << 20)));
        // Zero is the end of the data and a negative value an error; both leave the caller short
        // of bytes it counts on.
        if (got <= 0) return false;
        into += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Header text fields end at a NUL or, when full, at the field's own length, so a plain C string
// read could run on into the next field.
std::string field(const char* at, std::size_t length) { return std::string(at, strnlen(at, length)); }

// Parses up to a NUL, a space or the field's end: "0000644" gives 6*64 + 4*8 + 4 = 420. A field
// without a digit, or with a character outside 0 to 7, gives nothing; the caller refuses that for
// a size and takes 0644 for a mode.
std::optional<std::uint64_t> octal(const char* at, std::size_t length) {
    std::uint64_t value = 0;
    bool digits = false;
    for (std::size_t i = 0; i < length && at[i] != '\0' && at[i] != ' '; ++i) {
        // Tested before the multiplication: a value of at most UINT64_MAX / 8 leaves room for
        // times eight plus a digit.
        if (at[i] < '0' || at[i] > '7' || value > (UINT64_MAX >> 3)) return std::nullopt;
        value = value * 8 + static_cast<std::uint64_t>(at[i] - '0');
        digits = true;
    }
    return digits ? std::optional(value) : std::nullopt;
}

// The entry's name as a path inside the folder: relative, without "." or ".." parts.
std::optional<fs::path> inside_name(const std::string& name) {
    // An absolute name must be caught here, because the loop below would otherwise meet its root
    // as an ordinary part.
    if (name.empty() || name.front() == '/') return std::nullopt;
    fs::path kept;
    for (const auto& part : fs::path(name)) {
        if (part == "..") return std::nullopt;
        // Trailing and doubled slashes and "." parts vanish: "./bin//tool/" becomes "bin/tool". A
        // name with nothing left, such as "./", yields nothing.
        if (part.empty() || part == ".") continue;
        kept /= part;
    }
    return kept.empty() ? std::nullopt : std::optional(kept);
}

// Whether a link at `entry` pointing to `target` stays inside the folder, read part by part.
bool link_stays_inside(const fs::path& entry, const std::string& target) {
    if (target.empty() || target.front() == '/') return false;
    // Depth counts folders below the root, starting at the link's own folder. For the entry
    // "bin/run", "../lib/x" goes 1, 0, 1, 2 and passes, while "../../x" goes 1, 0, -1 and is
    // refused.
    int depth = 0;
    for (const auto& part : entry.parent_path()) (void)part, ++depth;
    for (const auto& part : fs::path(target)) {
        if (part == "..") {
            // Checked at each step, not at the end: a target that climbs out and comes back in by
            // name is refused too.
            if (--depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
    }
    return true;
}

// The records of a pax extended header: "path" and "linkpath" are kept.
void read_pax(const std::string& records, std::string& path, std::string& link) {
    for (std::size_t at = 0; at < records.size();) {
        const auto space = records.find(' ', at);
        if (space == std::string::npos) return;
        // The length is decimal and covers the whole record: its own digits, the space, the text
        // and the line feed. "12 path=a/b\n" is 12 bytes long, so the next record starts 12 bytes
        // on.
        const auto length = std::strtoull(records.c_str() + at, nullptr, 10);
        // A zero length would never advance the loop, and a longer one would pass the end; either
        // stops the reading and keeps what was found so far.
        if (length == 0 || at + length > records.size()) return;
        const auto record = records.substr(space + 1, at + length - space - 2);  // without the line feed
        const auto equals = record.find('=');
        if (equals != std::string::npos) {
            const auto key = record.substr(0, equals);
            if (key == "path") path = record.substr(equals + 1);
            if (key == "linkpath") link = record.substr(equals + 1);
        }
        at += length;
    }
}

// Whether a folder on the way to `relative` is a link: nothing is written through one.
bool through_link(const fs::path& folder, const fs::path& relative) {
    auto at = folder;
    // The last part is left out. For files the O_EXCL and O_NOFOLLOW flags of write_file cover it,
    // and symlink fails when its name is taken.
    for (const auto& part : relative.parent_path()) {
        at /= part;
        struct stat status {};
        // A folder that does not exist yet fails the lstat and counts as no link; the caller
        // creates it afterwards.
        if (::lstat(at.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) return true;
    }
    return false;
}

// Every link of the unpacked tree, followed through the links it meets, ends inside it:
// a link checked alone can still lead out through one made later.
Done links_stay_inside(const fs::path& folder) {
    // Example: "a/b/up" -> "../.." ends at the root and passes alone. A link "t" -> "a/b/up/.."
    // counts to depth 3, then 2, and passes too, yet on disk it ends at the root's parent. Only
    // resolving the finished tree shows that.
    std::error_code error;
    const auto root = fs::canonical(folder, error);
    if (error) return "cannot read " + folder.string() + ": " + error.message();
    // The iterator does not descend into linked folders by default, so the walk stays in the tree.
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_symlink(error)) continue;
        const auto resolved = fs::weakly_canonical(it->path(), error);
        // Compares whole path parts, not characters: with the root "/opt/app", "/opt/app2" stops
        // at the last part and is outside. The root itself counts as inside.
        const auto [end, _] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
        if (error || end != root.end())
            return "the archive link \"" + fs::relative(it->path(), folder).string() + "\" leads outside the install folder";
    }
    if (error) return "cannot read " + folder.string() + ": " + error.message();
    return std::monostate{};
}

// Takes exactly `size` bytes from the stream and leaves the padding to the caller. Of the
// archive's mode only the question whether any execute bit is set survives, so set-user-id and
// write bits for others are dropped.
Done write_file(gzFile in, const fs::path& target, std::uint64_t size, mode_t mode) {
    // O_EXCL makes a second entry of the same name fail instead of overwriting the first.
    vozira_shared::utils::UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                             (mode & 0111) ? 0755 : 0644));
    if (!fd.valid()) return "cannot create " + target.string() + ": " + errno_text();
    std::vector<char> buffer(64 * 1024);
    for (std::uint64_t left = size; left > 0;) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        if (!read_exactly(in, buffer.data(), piece)) return std::string("the archive is truncated or corrupt");
        // write may take fewer bytes than offered, so the rest is offered again; an interrupted
        // call is simply repeated.
        for (std::size_t done = 0; done < piece;) {
            const auto n = ::write(fd.get(), buffer.data() + done, piece - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return "cannot write " + target.string() + ": " + errno_text();
            done += static_cast<std::size_t>(n);
        }
        left -= piece;
    }
    // A delayed disk error can surface here, while it can still refuse the archive.
    if (::fsync(fd.get()) != 0) return "cannot write " + target.string() + ": " + errno_text();
    return std::monostate{};
}

}  // namespace

Done extract_tar_gz(const fs::path& archive, const fs::path& folder) {
    GzFile in(gzopen(archive.c_str(), "rb"));
    if (!in) return "cannot open the archive: " + errno_text();
    std::string long_name, long_link;
    for (;;) {
        std::array<char, block> header{};
        if (!read_exactly(in.get(), header.data(), block)) return std::string("the archive is truncated or corrupt");
        // An all-zero block ends the archive. Data that runs out before one is met counts as
        // truncated.
        if (std::all_of(header.begin(), header.end(), [](char c) { return c == '\0'; })) break;
        const auto size = octal(header.data() + 124, 12);
        const auto mode = octal(header.data() + 100, 8).value_or(0644);
        if (!size) return std::string("the archive is corrupt: an entry without a size");
        const char type = header[156];
        // Rounds up to whole blocks: 513 gives 1024 / 512 * 512 = 1024, 512 stays 512 and 0 stays
        // 0.
        const auto padded = (*size + block - 1) / block * block;
        if (type == 'x' || type == 'L' || type == 'K') {
            // Checked before the buffer is made, so a header's claim cannot ask for more than
            // 16384 bytes.
            if (*size > longest_name * 4) return std::string("the archive holds an oversized extended header");
            std::string text(padded, '\0');
            if (!read_exactly(in.get(), text.data(), padded)) return std::string("the archive is truncated or corrupt");
            text.resize(*size);
            // An extended header may set both texts, while 'L' and 'K' carry one each, cut at the
            // first NUL.
            if (type == 'x') read_pax(text, long_name, long_link);
            else (type == 'L' ? long_name : long_link) = field(text.data(), text.size());
            continue;
        }
        if (type == 'g') {  // global extended header: nothing of it matters here
            std::string skipped(padded, '\0');
            if (!read_exactly(in.get(), skipped.data(), padded)) return std::string("the archive is truncated or corrupt");
            continue;
        }
        const bool ustar = std::string_view(header.data() + 257, 5) == "ustar";
        std::string name = field(header.data(), 100);
        // The prefix field counts only under the ustar mark: prefix "a/b" and name "c" give
        // "a/b/c".
        if (ustar && header[345] != '\0') name = field(header.data() + 345, 155) + "/" + name;
        // The exchange empties the stored text, or it would rename the entries that follow as
        // well.
        if (!long_name.empty()) name = std::exchange(long_name, {});
        std::string link = field(header.data() + 157, 100);
        if (!long_link.empty()) link = std::exchange(long_link, {});

        const auto relative = inside_name(name);
        if (!relative) return "the archive entry \"" + name + "\" leads outside the install folder";
        const auto target = folder / *relative;
        // Must come before create_directories, which would follow a link and make folders on its
        // far side.
        if (through_link(folder, *relative))
            return "the archive entry \"" + name + "\" lies behind a link";
        std::error_code error;
        // An archive need not list a folder before the files in it.
        fs::create_directories(target.parent_path(), error);
        if (error) return "cannot create " + target.parent_path().string() + ": " + error.message();
        switch (type) {
            case '0':
            case '\0':
            case '7':
                if (auto written = write_file(in.get(), target, *size, static_cast<mode_t>(mode)); !written)
                    return written;
                // The remainder is always shorter than one block, so a single block-sized buffer
                // holds it.
                if (padded > *size) {
                    std::array<char, block> rest{};
                    if (!read_exactly(in.get(), rest.data(), padded - *size))
                        return std::string("the archive is truncated or corrupt");
                }
                break;
            case '5':
                fs::create_directories(target, error);
                if (error) return "cannot create " + target.string() + ": " + error.message();
                break;
            case '2':
                if (!link_stays_inside(*relative, link))
                    return "the archive link \"" + name + "\" -> \"" + link + "\" leads outside the install folder";
                if (::symlink(link.c_str(), target.c_str()) != 0) return "cannot create " + target.string() + ": " + errno_text();
                break;
            default:
                return "the archive entry \"" + name + "\" is of a kind a program tree does not hold (type " +
                       std::string(1, type) + ")";
        }
    }
    return links_stay_inside(folder);
}

}  // namespace vozira_kelvo::infra::archive
