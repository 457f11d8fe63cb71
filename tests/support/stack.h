// Calls on a thread of a given stack size, and how deep they went into it:
// the thread paints the stack below its own frame, makes the call and finds
// the lowest word the call overwrote.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tuvik::test {

struct StackUse {
    bool ran = false;   // the thread could be made
    size_t bytes = 0;   // of stack below the thread's own frame that the call used
};

namespace detail {

constexpr uint64_t kPaint = 0xC0FFEE5A5A17C0DEull;
// Left unpainted under the painting frame, for the painting loop itself.
constexpr size_t kPaintGap = 512;

struct StackCall {
    const std::function<void()>* call;
    StackUse use;
};

[[gnu::noinline]] inline void Call(const std::function<void()>& call) { call(); }

[[gnu::noinline, gnu::no_sanitize_address]] inline void* PaintedCall(void* argument) {
    auto* run = static_cast<StackCall*>(argument);
    pthread_attr_t attributes;
    void* low = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return nullptr;
    pthread_attr_getstack(&attributes, &low, &size);
    pthread_attr_destroy(&attributes);
    const uintptr_t frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    volatile uint64_t* const first = reinterpret_cast<uint64_t*>((reinterpret_cast<uintptr_t>(low) + 7) & ~uintptr_t(7));
    volatile uint64_t* const end = reinterpret_cast<uint64_t*>((frame - kPaintGap) & ~uintptr_t(7));
    for (volatile uint64_t* p = first; p < end; ++p) *p = kPaint;
    Call(*run->call);
    volatile uint64_t* p = first;
    while (p < end && *p == kPaint) ++p;
    run->use = {true, frame - reinterpret_cast<uintptr_t>(p)};
    return nullptr;
}

}  // namespace detail

// Runs `call` on a new thread whose stack is `stackBytes` long (as
// pthread_attr_setstacksize gives it: guard page, thread data and all).
inline StackUse RunOnStack(size_t stackBytes, const std::function<void()>& call) {
    detail::StackCall run{&call, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_t thread;
    const bool made = pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
                      pthread_create(&thread, &attributes, detail::PaintedCall, &run) == 0;
    pthread_attr_destroy(&attributes);
    if (made) pthread_join(thread, nullptr);
    return run.use;
}

}  // namespace tuvik::test
