#include "cli/outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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

}  // namespace tabvane::cli
