#include "cli/outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cli/failures.h"
#include "engine/errors.h"

namespace tabvane::cli {

namespace {

std::string temporary_pattern(const std::string& final_path) {
    const auto slash = final_path.find_last_of('/');
    const auto name_start = slash == std::string::npos ? 0 : slash + 1;
    return final_path.substr(0, name_start) + "." + final_path.substr(name_start) + ".XXXXXX";
}

// Opens `pattern`, its last six bytes made unique, with `mode`.
int open_temporary(std::string& pattern, mode_t mode) {
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) fail_open_output(errno);
    ::fchmod(fd, mode);
    return fd;
}

bool is_folder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void make_folder(const std::string& path) {
    if (is_folder(path)) return;
    if (::mkdir(path.c_str(), 0777) == 0) return;
    const int error = errno;
    if (error == EEXIST && is_folder(path)) return;  // made meanwhile by someone else
    fail_create_folder(error == EEXIST ? ENOTDIR : error);
}

std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// In a sticky folder such as /tmp, only the owner of a file (or of the
// folder) may replace it, though others may be allowed to write it.
bool may_replace(const std::string& path, const struct stat& file) {
    const auto me = ::geteuid();
    struct stat folder {};
    if (me == 0 || file.st_uid == me || ::stat(folder_of(path).c_str(), &folder) != 0) return true;
    return (folder.st_mode & S_ISVTX) == 0 || folder.st_uid == me;
}

// The regular file that a rename onto `path` would replace, or `path` when it
// names nothing yet; none where a rename would not do what writing does: a
// FIFO, a device, a folder, a link to nothing, a file the tool may not write
// or may not replace.
std::optional<std::string> replaceable_path(const std::string& path) {
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) return errno == ENOENT ? std::optional<std::string>(path) : std::nullopt;
    auto target = path;
    if (S_ISLNK(named.st_mode)) {
        // The link stays a link: its target is replaced.
        const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
        if (!resolved) return std::nullopt;
        target = resolved.get();
    }
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (::access(target.c_str(), W_OK) != 0 || !may_replace(target, info)) return std::nullopt;
    return target;
}

}  // namespace

mode_t new_file_mode() {
    const auto mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void make_folders(const std::string& folder) {
    for (auto end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        make_folder(folder.substr(0, end));
        if (end == std::string::npos) return;
    }
}

temporary_output::temporary_output(const std::string& final_name, mode_t mode)
    : final_path(final_name), path(temporary_pattern(final_name)), file(open_temporary(path, mode), false, true) {}

temporary_output::~temporary_output() {
    if (!kept) ::unlink(path.c_str());
}

void temporary_output::keep() {
    close_output(file);
    if (::rename(path.c_str(), final_path.c_str()) != 0) throw write_error(errno);
    kept = true;
}

final_output::final_output(const std::string& path, const file_identity& input, mode_t mode) {
    if (path == "-") {
        if (same_file(identity_of(STDOUT_FILENO), input)) fail_same_file();
        in_place.emplace(STDOUT_FILENO, false, false);
        return;
    }
    if (same_file(identity_of(path), input)) fail_same_file();
    if (const auto target = replaceable_path(path)) {
        try {
            temporary.emplace(*target, mode);
            return;
        } catch (const file_error&) {
            // A folder the tool cannot write in: the file itself may still be writable.
        }
    }
    in_place.emplace(naming_file_errors(path, [&] { return open_output(path, input); }));
}

void final_output::finish() {
    if (temporary) return temporary->keep();
    close_output(*in_place);
}

}  // namespace tabvane::cli
