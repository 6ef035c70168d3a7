#pragma once

#include "support/PeakMemory.h"

#include <QtGlobal>
#include <atomic>
#include <cstddef>

// The most heap a piece of work took above what was taken when it began.
//
// Under the address sanitizer the process's memory holds the sanitizer's own
// bookkeeping and the blocks it keeps back after they are freed, and a limit
// on the address space does not hold (it reserves terabytes): there every
// allocation and release of the program is counted as it happens, through
// the sanitizer's hooks, and the peak of what is live is kept. Elsewhere the
// process's peak resident memory, from a reset, tells it.
#if defined(__SANITIZE_ADDRESS__)
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
}

namespace heappeak {

inline std::atomic_bool counting{false};
inline std::atomic<qint64> live{0};
inline std::atomic<qint64> peak{0};

inline void onMalloc(const volatile void*, size_t size) {
    if (!counting.load(std::memory_order_relaxed))
        return;
    const qint64 now = live.fetch_add(qint64(size), std::memory_order_relaxed) + qint64(size);
    qint64 seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

// Called before the block is released, while its size is still known.
inline void onFree(const volatile void* p) {
    if (!counting.load(std::memory_order_relaxed))
        return;
    live.fetch_sub(qint64(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
}

// Hooks cannot be taken out again: they are set once and count only while
// asked to.
inline bool install() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree) != 0;
    return installed;
}

} // namespace heappeak

class HeapPeak {
public:
    HeapPeak() {
        m_ready = heappeak::install();
        heappeak::live = 0;
        heappeak::peak = 0;
        heappeak::counting = true;
    }
    ~HeapPeak() { heappeak::counting = false; }
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;

    bool ready() const { return m_ready; }
    qint64 bytes() const { return heappeak::peak.load(); }

private:
    bool m_ready = false;
};
#else
class HeapPeak {
public:
    HeapPeak() : m_ready(resetPeakResident()), m_base(peakResident()) {}
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;

    bool ready() const { return m_ready && m_base >= 0; }
    qint64 bytes() const { return peakResident() - m_base; }

private:
    bool m_ready;
    qint64 m_base;
};
#endif
