// Like controls under one name with an index, such as lblCaption(0) to lblCaption(2).
#pragma once

#include <memory>
#include <vector>

#include "forms/error.h"

namespace forms {

class Form;

template <class T>
class ControlArray {
  public:
    // Members 0 to count - 1, each a new control on form.
    ControlArray(Form& form, int count) {
        for (int i = 0; i < count; ++i)
            members_.push_back(std::make_unique<T>(form));
    }

    // An index with no member is refused with error 340.
    T& operator()(int index) const {
        if (index < 0 || index >= Count())
            Raise(kErrNoSuchArrayElement,
                  QStringLiteral("Control array element '%1' doesn't exist").arg(index));
        return *members_[static_cast<std::size_t>(index)];
    }
    int Count() const { return static_cast<int>(members_.size()); }

  private:
    std::vector<std::unique_ptr<T>> members_;
};

}  // namespace forms
