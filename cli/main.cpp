// tabvane: converts a PX file to CSV from the shell, through the same engine
// as the Python module.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/fd_output.h"
#include "cli/options.h"
#include "engine/convert.h"

namespace tabvane::cli {

namespace {

class failure : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string describe_errno(const std::string& what, const std::string& path) {
    return what + " '" + path + "': " + std::strerror(errno);
}

// The file that `fd` or `path` opens, as device and inode.
std::optional<std::pair<dev_t, ino_t>> identity(int fd, const std::string& path) {
    struct stat info {};
    if ((fd >= 0 ? ::fstat(fd, &info) : ::stat(path.c_str(), &info)) != 0) return std::nullopt;
    return std::pair{info.st_dev, info.st_ino};
}

// Opening the output truncates it: refuse when it is the input, whatever
// name or link the two go by.
void refuse_same_file(const options& chosen) {
    if (chosen.output == "-") return;
    const auto input = identity(chosen.input == "-" ? STDIN_FILENO : -1, chosen.input);
    if (input && input == identity(-1, chosen.output))
        throw failure("Input and output are the same file");
}

int open_output(const std::string& path) {
    if (path == "-") return STDOUT_FILENO;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw failure(describe_errno("Failed to open output file", path));
    return fd;
}

void convert_to(std::istream& input, int fd, const options& chosen) {
    fd_streambuf buffer(fd);
    std::ostream output(&buffer);
    output.exceptions(std::ios::badbit);
    convert_stream(input, output, chosen.include_codes, chosen.include_labels, chosen.skip_empty);
    output.flush();
}

void run(const options& chosen) {
    std::ifstream file;
    if (chosen.input != "-") {
        file.open(chosen.input, std::ios::in | std::ios::binary);
        if (!file) throw failure(describe_errno("Failed to open input file", chosen.input));
    }
    refuse_same_file(chosen);
    const int fd = open_output(chosen.output);
    convert_to(chosen.input == "-" ? std::cin : file, fd, chosen);
    if (fd != STDOUT_FILENO && ::close(fd) != 0) throw write_error(errno);
}

int report(const std::string& message) {
    std::cerr << "tabvane: " << message << '\n';
    return 1;
}

int run_reporting(const options& chosen) {
    // A closed pipe shows as EPIPE from write, not as a signal.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        run(chosen);
        return 0;
    } catch (const write_error& e) {
        // The reader has gone (`tabvane big.px | head`): stop quietly.
        if (e.error == EPIPE) return 1;
        return report(e.what());
    } catch (const std::exception& e) {
        return report(e.what());
    }
}

struct dispatch {
    int operator()(const options& chosen) const { return run_reporting(chosen); }
    int operator()(show_help) const {
        std::cout << help_text;
        return 0;
    }
    int operator()(show_version) const {
        std::cout << "tabvane " << TABVANE_VERSION << '\n';
        return 0;
    }
    int operator()(const usage_error& e) const {
        std::cerr << "tabvane: " << e.problem << " (try 'tabvane --help')\n";
        return 2;
    }
};

}  // namespace

}  // namespace tabvane::cli

int main(int argc, char** argv) {
    return std::visit(tabvane::cli::dispatch{}, tabvane::cli::parse_arguments(argc - 1, argv + 1));
}
