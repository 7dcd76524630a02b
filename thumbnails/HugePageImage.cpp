#include "thumbnails/HugePageImage.h"

#if defined(Q_OS_LINUX)
#include <QFile>
#include <climits>
#include <cstdint>
#include <mutex>
#include <utility>
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)

namespace {

// The size of a huge page as the kernel tells it; 2 MB on x86-64.
std::size_t hugePageSize()
{
    static const std::size_t size = [] {
        QFile file(QStringLiteral("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size"));
        const qulonglong told = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toULongLong() : 0;
        return told > 0 ? std::size_t(told) : std::size_t(2) << 20;
    }();
    return size;
}

struct Mapping
{
    void *start;
    std::size_t length;
};

std::mutex spareLock;
// The mapping of the last image freed, kept for the next one, or none.
Mapping spare{nullptr, 0};

void unmapImage(void *info)
{
    auto *mapping = static_cast<Mapping *>(info);
    {
        std::lock_guard<std::mutex> locker(spareLock);
        if (!spare.start) {
            spare = *mapping;
            delete mapping;
            return;
        }
    }
    munmap(mapping->start, mapping->length);
    delete mapping;
}

// The spare mapping when it holds length bytes without wasting more than a quarter; one that
// does not fit is given back.
Mapping takeSpare(std::size_t length)
{
    Mapping taken{nullptr, 0};
    {
        std::lock_guard<std::mutex> locker(spareLock);
        std::swap(taken, spare);
    }
    // Given back outside the lock, which every image made or freed on any thread takes.
    if (taken.start && (taken.length < length || taken.length - length > length / 4)) {
        munmap(taken.start, taken.length);
        taken = Mapping{nullptr, 0};
    }
    return taken;
}

// A mapping of length bytes starting on a huge page boundary: one huge page longer, then the
// parts before and after the boundary-aligned range are given back.
void *alignedMapping(std::size_t length)
{
    const std::size_t hugePage = hugePageSize();
    const std::size_t padded = length + hugePage;
    void *raw = mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto rawAddress = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (rawAddress + hugePage - 1) & ~std::uintptr_t(hugePage - 1);
    if (aligned > rawAddress)
        munmap(raw, aligned - rawAddress);
    const std::size_t tail = padded - (aligned - rawAddress) - length;
    if (tail > 0)
        munmap(reinterpret_cast<void *>(aligned + length), tail);
    return reinterpret_cast<void *>(aligned);
}

}

QImage newHugePageImage(const QSize &size, QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (size.isEmpty() || depth % 8 != 0 || size.width() > (INT_MAX - 3) / (depth / 8))
        return QImage(size, format);
    // Rows four-byte aligned, as QImage's own.
    const qsizetype bytesPerLine = (qsizetype(size.width()) * depth / 8 + 3) & ~qsizetype(3);
    const std::size_t length = std::size_t(bytesPerLine) * std::size_t(size.height());
    if (length < hugePageSize())
        return QImage(size, format);
    const std::size_t pageSize = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t needed = (length + pageSize - 1) & ~(pageSize - 1);
    Mapping mapping = takeSpare(needed);
    if (!mapping.start) {
        mapping = Mapping{alignedMapping(needed), needed};
        if (!mapping.start)
            return QImage(size, format);
        madvise(mapping.start, mapping.length, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
        // Every page at once, in one call instead of one fault per small page past the huge one.
        // Older kernels refuse it; the pages then come one fault at a time.
        madvise(mapping.start, mapping.length, MADV_POPULATE_WRITE);
#endif
    }
    return QImage(static_cast<uchar *>(mapping.start), size.width(), size.height(), bytesPerLine, format, unmapImage,
                  new Mapping(mapping));
}

#else

QImage newHugePageImage(const QSize &size, QImage::Format format)
{
    return QImage(size, format);
}

#endif
