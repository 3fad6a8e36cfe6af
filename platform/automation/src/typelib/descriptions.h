// The description records that ITypeInfo hands out (TYPEATTR, FUNCDESC, VARDESC), built from a
// library's description for one view. Each record lives in a block that owns everything it
// points to (parameter descriptions, pointer chains, default values), so that releasing the
// block frees it all.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "automation/api.h"
#include "model.h"
#include "view.h"

namespace automation::typelib {

struct FuncDescBlock {
    FUNCDESC desc{};
    std::vector<ELEMDESC> params;
    std::deque<TYPEDESC> pointees;     // targets of VT_PTR, at stable addresses
    std::deque<PARAMDESCEX> defaults;  // default values, cleared with the block

    FuncDescBlock() = default;
    FuncDescBlock(const FuncDescBlock&) = delete;
    FuncDescBlock& operator=(const FuncDescBlock&) = delete;
    ~FuncDescBlock();
};

struct VarDescBlock {
    VARDESC desc{};
    VARIANT value{};

    VarDescBlock() = default;
    VarDescBlock(const VarDescBlock&) = delete;
    VarDescBlock& operator=(const VarDescBlock&) = delete;
    ~VarDescBlock();
};

TYPEATTR DescribeType(const Library& lib, View view);

// The parameters a view shows for f: the dispatch view leaves out the [out, retval].
std::size_t VisibleParamCount(const Function& f, bool dispatchView);

// E_OUTOFMEMORY when a default text cannot be allocated.
HRESULT DescribeFunction(const Library& lib, View view, std::size_t index,
                         std::unique_ptr<FuncDescBlock>& out);

std::unique_ptr<VarDescBlock> DescribeEnumMember(const Type& type, std::size_t index);

}  // namespace automation::typelib
