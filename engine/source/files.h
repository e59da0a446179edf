// Reading an input whole: a file by path, or whatever a descriptor delivers.
#pragma once

#include <sys/types.h>

#include <string>

#include "engine/progress.h"
#include "engine/source/buffer.h"

namespace tabvane {

// Which regular file an input came from, so that an output never overwrites
// it; not known for anything else.
struct file_identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
};

// The identity of an open descriptor, or of what a path names (unknown when
// it names nothing).
file_identity identity_of(int fd);
file_identity identity_of(const std::string& path);

inline bool same_file(const file_identity& a, const file_identity& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

struct input_bytes {
    byte_buffer bytes;
    file_identity identity;
};

// How a large regular file is read: mapped rather than copied, or read,
// where many threads read and let go of files at once (unmapping makes every
// thread of the process flush its address caches).
enum class large_files { mapped, read };

// Everything in the file at `path`. Throws file_error: the open failure (also
// for a directory, EISDIR) before anything is read, or the read failure.
// `progress` hears of the bytes read from a file that is read.
input_bytes read_file(const std::string& path, const progress_hook& progress = {},
                      large_files how = large_files::mapped);

// Everything that `fd` delivers to its end; the descriptor stays open.
input_bytes read_descriptor(int fd, const progress_hook& progress = {}, large_files how = large_files::mapped);

}  // namespace tabvane
