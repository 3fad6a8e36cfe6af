#include "Grid.h"

#include <cstdint>
#include <limits>

#include "basErrorHandling.h"

namespace corvane {

Grid Grid::Create(LONG first, LONG second) {
    // A size whose bytes cannot even be counted is as unobtainable as one the allocator refuses.
    const std::uint64_t cells =
        static_cast<std::uint64_t>(first) * static_cast<std::uint64_t>(second);
    if (first < 1 || second < 1 || cells > std::numeric_limits<ULONG>::max() ||
        cells > std::numeric_limits<std::size_t>::max() / sizeof(VARIANT)) {
        RaiseOutOfMemory();
    }
    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(first), 1}, {static_cast<ULONG>(second), 1}};
    SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
    if (!array)
        RaiseOutOfMemory();
    return Grid(array, first, second);
}

VARIANT* Grid::Cell(LONG i, LONG j) const {
    if (!array_ || i < 1 || i > first_ || j < 1 || j > second_)
        return nullptr;
    LONG indices[2] = {i, j};
    void* cell = nullptr;
    if (FAILED(SafeArrayPtrOfIndex(array_.get(), indices, &cell)))
        return nullptr;
    return static_cast<VARIANT*>(cell);
}

void Grid::CopyTo(VARIANT* result) const {
    SAFEARRAY* copy = nullptr;
    if (array_ && (FAILED(SafeArrayCopy(array_.get(), &copy)) || !copy))
        RaiseOutOfMemory();
    VariantInit(result);
    result->vt = VT_ARRAY | VT_VARIANT;
    result->parray = copy;
}

}  // namespace corvane
