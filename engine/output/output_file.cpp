#include "engine/output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/errors.h"
#include "engine/output/fd_output.h"

namespace tabvane {

output_file open_output(const std::string& path, const file_identity& input) {
    // Device and inode identify a file whatever path or link names it.
    if (same_file(identity_of(path), input)) fail_same_file();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) fail_open_output(errno);
    struct stat opened {};
    const bool has_content = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_size > 0;
    return output_file(fd, has_content, true);
}

void write_into(const output_file& output, const std::function<void(std::ostream&)>& write) {
    fd_streambuf buffer(output.fd, output.truncate_first);
    std::ostream stream(&buffer);
    stream.exceptions(std::ios::badbit);
    write(stream);
    stream.flush();
}

output_file::~output_file() {
    if (owned) ::close(fd);
}

void close_output(output_file& output) {
    if (!output.owned) return;
    output.owned = false;
    if (::close(output.fd) != 0) throw write_error(errno);
}

}  // namespace tabvane
