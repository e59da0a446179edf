// Pieces of work done on several threads, their output handed on in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/output/block_output.h"

namespace tabvane {

// What a worker runs for one piece: it writes the piece's rows into `out`
// and calls `keep_going` now and then, which throws once the work is to stop.
using piece_work = std::function<void(std::size_t piece, block_output& out, const std::function<void()>& keep_going)>;

// Runs `work` for pieces 0 to `pieces` - 1 on `threads` workers, each piece
// into blocks of its own. The calling thread hands the blocks to `deliver`
// in the order of the pieces, and so of their rows: the output is the same
// for any number of threads. It calls `waiting` when no block has come for a
// few milliseconds, so that an interrupt is heard. A worker keeps at most a
// few blocks ahead of the piece being delivered, so memory stays bounded.
// The first exception, from a worker, `deliver` or `waiting`, stops every
// worker and passes out of the call once all have stopped.
void run_in_order(std::size_t pieces, unsigned threads, const piece_work& work, const block_delivery& deliver,
                  const std::function<void()>& waiting);

// The threads that `threads` asks for: 0 means every core this process may
// use.
unsigned thread_count(unsigned threads);

}  // namespace tabvane
