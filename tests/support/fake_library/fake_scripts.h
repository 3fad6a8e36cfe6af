// What a test scripts the fake library to answer, and the requests it was asked.
#pragma once

#include <automation/automation.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "fake_failure.h"
#include "fake_table.h"

namespace corvane::testing {

// One answer of Processes: a table, a failure with its error info, or a success whose result
// holds no table (Empty).
struct FakeAnswer {
    enum class Kind { Table, Failure, NoTable };
    Kind kind = Kind::Table;
    FakeTableContent table;                // Table: a new table of this content for each request,
    automation::ComPtr<FakeTable> shared;  // or, when set, this one table for every request
    FakeError error;                       // Failure
};

struct FakeRequest {
    LONG processId;
    LONG detailType;
    VARIANT_BOOL formatted;
};

class FakeScripts {
  public:
    // A new answer for the requests of this detail type and process id (none: any), in place
    // of the one scripted for them before.
    FakeAnswer& Script(std::optional<LONG> detailType, std::optional<LONG> processId);
    // The answer for a request: the one scripted for its detail type and process id, else for
    // its detail type and any process, else for any request; null when none is.
    const FakeAnswer* Find(LONG detailType, LONG processId) const;

    void Record(const FakeRequest& request) { requests_.push_back(request); }
    const std::vector<FakeRequest>& Requests() const { return requests_; }

    // Forgets every answer and every request.
    void Reset();

  private:
    using Key = std::pair<std::optional<LONG>, std::optional<LONG>>;
    std::map<Key, FakeAnswer> answers_;
    std::vector<FakeRequest> requests_;
};

// What a request that no script answers gets: a small table of the real shape of its detail
// type.
FakeAnswer BuiltInAnswer(LONG detailType);

}  // namespace corvane::testing
