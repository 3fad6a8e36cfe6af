// One grid of an ObjectData: an owned two-dimensional SAFEARRAY of VARIANT, lower bounds 1,
// dimension 1 varying fastest. An empty Grid stands for a grid that does not exist.
#pragma once

#include <automation/automation.h>

#include <memory>

namespace corvane {

class Grid {
  public:
    Grid() = default;

    // A grid of first x second Empty cells; raises error 7 when it cannot be allocated.
    static Grid Create(LONG first, LONG second);

    explicit operator bool() const { return array_ != nullptr; }
    // The cell (i, j), or nullptr when the grid does not exist or an index is out of range.
    VARIANT* Cell(LONG i, LONG j) const;
    // *result becomes VT_ARRAY | VT_VARIANT holding a deep copy of the grid (no array when the
    // grid does not exist); raises error 7 when the copy cannot be made.
    void CopyTo(VARIANT* result) const;

  private:
    struct Destroy {
        void operator()(SAFEARRAY* array) const { SafeArrayDestroy(array); }
    };
    explicit Grid(SAFEARRAY* array, LONG first, LONG second)
        : array_(array), first_(first), second_(second) {}

    std::unique_ptr<SAFEARRAY, Destroy> array_;
    LONG first_ = 0;
    LONG second_ = 0;
};

}  // namespace corvane
