// Ctrl-C and SIGTERM while the tool writes: a flag that the conversions check
// at every progress report, so that they stop and remove their temporary
// files on the way out, and the tool exits with status 130.
#pragma once

namespace tabvane::cli {

// Thrown from a progress hook once an interrupt came.
struct interruption {};

// From now on SIGINT and SIGTERM set the flag instead of ending the process.
void catch_interrupts();

// While it lives, SIGINT and SIGTERM wait: none comes between the making of a
// temporary file and catch_interrupts. One that waited acts once it ends.
class interrupts_held {
public:
    interrupts_held();
    interrupts_held(const interrupts_held&) = delete;
    interrupts_held& operator=(const interrupts_held&) = delete;
    ~interrupts_held();
};

bool interrupted();

// Throws interruption once an interrupt came.
void stop_if_interrupted();

}  // namespace tabvane::cli
