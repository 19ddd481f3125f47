// Starts as the client does (the allocator set up before any other thread), then holds a
// hundred threads alive at once, more than the client runs, each with a block of its own; prints
// how many of those blocks came from the main thread's arena. glibc marks a chunk of any other
// arena in its size word (NON_MAIN_ARENA, 0x4).
#include "core/ProcessMemory.h"

#include <atomic>
#include <barrier>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main()
{
    velune::processmemory::limitArenas();
    constexpr int kThreads = 100;
    std::atomic<int> shared{0};
    std::barrier allAlive(kThreads);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            void* block = std::malloc(200);
            // The chunk's size word, just before the block: the allocator's, not the block's.
            const volatile std::uintptr_t word = reinterpret_cast<std::uintptr_t>(block) - sizeof(std::size_t);
            const std::size_t size = *reinterpret_cast<const volatile std::size_t*>(word);
            if (!(size & 0x4))
                ++shared;
            allAlive.arrive_and_wait();
            std::free(block);
        });
    for (std::thread& t : threads)
        t.join();
    std::printf("%d of %d threads allocate from the main thread's arena\n", shared.load(), kThreads);
    return 0;
}
