#include "engine/output/ordered_blocks.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tabvane {

namespace {

// Blocks that a piece may hold before its turn comes; pieces may start up
// to twice as many as there are workers ahead of the one being delivered.
constexpr std::size_t blocks_ahead = 8;
constexpr auto waiting_spell = std::chrono::milliseconds(20);

struct filled_block {
    block_bytes bytes;
    std::size_t used;
    std::uint64_t cells;
};

struct piece_slot {
    std::deque<filled_block> blocks;
    bool done = false;
    std::condition_variable turn;  // its worker waits here for the piece's turn
};

struct stopped {};

// What the workers and the delivering thread share, under one lock.
class shared_work {
public:
    shared_work(std::size_t pieces, unsigned threads, const piece_work& piece_job, core_share* shared_cores)
        : slots(pieces), job(piece_job), cores(shared_cores), pieces_ahead(2 * std::size_t{threads}) {}

    // Takes pieces until none is left; one block of its own serves them all.
    void run_worker() {
        std::size_t piece = 0;
        block_output out([this, &piece](block_bytes& block, std::size_t used, std::uint64_t cells) {
            hand_over(piece, block, used, cells);
        });
        for (;;) {
            {
                // No piece starts far ahead of the one being delivered, so
                // that a slow output holds back the work, not its memory.
                std::unique_lock<std::mutex> held(lock);
                may_start.wait(held, [&] { return stopping || next_piece < delivering + pieces_ahead; });
                if (stopping || next_piece == slots.size()) return;
                piece = next_piece++;
            }
            const holding_a_core core(cores);
            try {
                job(piece, out, [this] { keep_going(); });
                out.flush();
                finish(piece);
            } catch (const stopped&) {
                return;
            } catch (...) {
                stop_with(std::current_exception());
                return;
            }
        }
    }

    // Delivers every piece's blocks in order, until the work is stopped.
    void deliver_all(const block_delivery& deliver, const std::function<void()>& waiting) {
        for (std::size_t piece = 0; piece < slots.size(); ++piece) {
            for (;;) {
                filled_block block;
                if (!take(piece, block, waiting)) break;
                deliver(block.bytes, block.used, block.cells);
                recycle(std::move(block.bytes));
            }
        }
    }

    void stop_with(std::exception_ptr failure) {
        const std::lock_guard<std::mutex> held(lock);
        if (!first_failure) first_failure = failure;
        stopping = true;
        may_start.notify_all();
        for (auto& slot : slots) slot.turn.notify_all();
        block_ready.notify_all();
    }

    std::exception_ptr failure() const { return first_failure; }

private:
    void keep_going() {
        const std::lock_guard<std::mutex> held(lock);
        if (stopping) throw stopped{};
    }

    // A worker's full block joins its piece's queue, which it may not let grow
    // far ahead of the piece being delivered; it goes on with a recycled block,
    // or a new one made outside the lock. Only the piece being delivered loses
    // blocks, so a worker that must wait waits for its piece's turn.
    void hand_over(std::size_t piece, block_bytes& block, std::size_t used, std::uint64_t cells) {
        block_bytes fresh;
        {
            std::unique_lock<std::mutex> held(lock);
            const auto may_go_on = [&] {
                return stopping || piece == delivering || slots[piece].blocks.size() < blocks_ahead;
            };
            const bool must_wait = !may_go_on();
            // A worker that waits gives its core to a writer that can go on.
            if (must_wait && cores) {
                held.unlock();
                cores->give();
                held.lock();
            }
            slots[piece].turn.wait(held, may_go_on);
            if (must_wait && cores) {
                held.unlock();
                cores->take();
                held.lock();
            }
            if (stopping) throw stopped{};
            slots[piece].blocks.push_back({std::move(block), used, cells});
            if (piece == delivering) block_ready.notify_one();
            if (!spare.empty()) {
                fresh = std::move(spare.back());
                spare.pop_back();
            }
        }
        block = fresh ? std::move(fresh) : block_bytes(new char[block_size]);
    }

    void finish(std::size_t piece) {
        const std::lock_guard<std::mutex> held(lock);
        slots[piece].done = true;
        if (piece == delivering) block_ready.notify_one();
    }

    bool take(std::size_t piece, filled_block& block, const std::function<void()>& waiting) {
        std::unique_lock<std::mutex> held(lock);
        if (delivering != piece) {
            // Its worker may be waiting for its turn, and one more piece may start.
            delivering = piece;
            slots[piece].turn.notify_one();
            may_start.notify_one();
        }
        for (;;) {
            if (stopping && first_failure) return false;
            auto& slot = slots[piece];
            if (!slot.blocks.empty()) {
                block = std::move(slot.blocks.front());
                slot.blocks.pop_front();
                return true;
            }
            if (slot.done) return false;
            if (!block_ready.wait_for(held, waiting_spell,
                                      [&] { return stopping || !slot.blocks.empty() || slot.done; })) {
                held.unlock();
                if (waiting) waiting();
                held.lock();
            }
        }
    }

    void recycle(block_bytes&& bytes) {
        const std::lock_guard<std::mutex> held(lock);
        spare.push_back(std::move(bytes));
    }

    std::mutex lock;
    std::condition_variable may_start;    // the piece being delivered has moved on, or the work stops
    std::condition_variable block_ready;  // the piece being delivered has a block, or is done
    std::vector<piece_slot> slots;
    std::vector<block_bytes> spare;
    const std::size_t block_size = block_output::default_capacity + block_output::slack;
    const piece_work& job;
    core_share* cores;
    const std::size_t pieces_ahead;
    std::size_t next_piece = 0;
    std::size_t delivering = 0;
    bool stopping = false;
    std::exception_ptr first_failure;
};

// Starts what threads the process can; fewer than asked is no failure, and
// with none the calling thread does the work itself.
std::vector<std::thread> start_workers(unsigned threads, shared_work& work) {
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        try {
            workers.emplace_back([&work] { work.run_worker(); });
        } catch (const std::system_error&) {
            break;
        }
    }
    return workers;
}

}  // namespace

unsigned thread_count(unsigned threads) {
    if (threads > 0) return threads;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

void run_in_order(std::size_t pieces, unsigned threads, const piece_work& work, const block_delivery& deliver,
                  const std::function<void()>& waiting, core_share* cores) {
    shared_work shared(pieces, threads, work, cores);
    auto workers = start_workers(static_cast<unsigned>(std::min<std::size_t>(threads, pieces)), shared);
    if (workers.empty()) {
        // No thread could start: the pieces run here, one after the other.
        const holding_a_core core(cores);
        for (std::size_t piece = 0; piece < pieces; ++piece) {
            block_output out(deliver);
            work(piece, out, waiting ? waiting : std::function<void()>([] {}));
            out.flush();
        }
        return;
    }
    try {
        shared.deliver_all(deliver, waiting);
    } catch (...) {
        shared.stop_with(std::current_exception());
    }
    for (auto& worker : workers) worker.join();
    if (const auto failure = shared.failure()) std::rethrow_exception(failure);
}

}  // namespace tabvane
