// Pieces of work done on several threads, their output handed on in order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "engine/output/block_output.h"

namespace tabvane {

// What a worker runs for one piece: it writes the piece's rows into `out`
// and calls `keep_going` now and then, which throws once the work is to stop.
using piece_work = std::function<void(std::size_t piece, block_output& out, const std::function<void()>& keep_going)>;

// Cores that several writers share, as tokens: a worker holds one while it
// formats and none while it waits, so that no more than so many format at
// once, and a writer left alone takes up the cores that the others left.
class core_share {
public:
    explicit core_share(unsigned cores) : free(cores > 0 ? cores : 1) {}
    core_share(const core_share&) = delete;
    core_share& operator=(const core_share&) = delete;

    void take() {
        std::unique_lock<std::mutex> held(lock);
        freed.wait(held, [this] { return free > 0; });
        --free;
    }
    void give() {
        {
            const std::lock_guard<std::mutex> held(lock);
            ++free;
        }
        freed.notify_one();
    }

private:
    std::mutex lock;
    std::condition_variable freed;
    unsigned free;
};

// One of the shared cores for as long as it lives, when cores are shared.
class holding_a_core {
public:
    explicit holding_a_core(core_share* shared) : cores(shared) {
        if (cores) cores->take();
    }
    ~holding_a_core() {
        if (cores) cores->give();
    }
    holding_a_core(const holding_a_core&) = delete;
    holding_a_core& operator=(const holding_a_core&) = delete;

private:
    core_share* cores;
};

// Runs `work` for pieces 0 to `pieces` - 1 on `threads` workers, each piece
// into blocks of its own. The calling thread hands the blocks to `deliver`
// in the order of the pieces, and so of their rows: the output is the same
// for any number of threads. It calls `waiting` when no block has come for a
// few milliseconds, so that an interrupt is heard. A worker keeps at most a
// few blocks ahead of the piece being delivered, so memory stays bounded.
// The first exception, from a worker, `deliver` or `waiting`, stops every
// worker and passes out of the call once all have stopped. With `cores`, a
// worker holds one of them while it formats.
void run_in_order(std::size_t pieces, unsigned threads, const piece_work& work, const block_delivery& deliver,
                  const std::function<void()>& waiting, core_share* cores = nullptr);

// The threads that `threads` asks for: 0 means every core this process may
// use.
unsigned thread_count(unsigned threads);

}  // namespace tabvane
