#include "cli/interrupts.h"

#include <atomic>
#include <csignal>

namespace tabvane::cli {

namespace {

std::atomic<bool> interrupt_came{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void on_interrupt(int) { interrupt_came = true; }

sigset_t interrupt_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

void catch_interrupts() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

interrupts_held::interrupts_held() {
    const auto signals = interrupt_signals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

interrupts_held::~interrupts_held() {
    const auto signals = interrupt_signals();
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

bool interrupted() { return interrupt_came; }

void stop_if_interrupted() {
    if (interrupt_came) throw interruption{};
}

}  // namespace tabvane::cli
