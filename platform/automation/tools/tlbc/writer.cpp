#include "writer.h"

#include <bit>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string_view>

#include "format.h"

namespace automation::typelib {
namespace {

std::uint32_t Narrow(std::size_t n) {
    if (n > format::kMaxTotalSize)
        throw std::length_error("type library too large");
    return static_cast<std::uint32_t>(n);
}

class StringTable {
  public:
    StringTable() { Add(""); }

    std::uint32_t Add(std::string_view s) {
        auto it = offsets_.find(std::string(s));
        if (it != offsets_.end())
            return it->second;
        std::uint32_t offset = Narrow(bytes_.size());
        std::uint32_t length = Narrow(s.size());
        Append(&length, sizeof length);
        Append(s.data(), s.size());
        bytes_.push_back(0);
        offsets_.emplace(std::string(s), offset);
        return offset;
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    void Append(const void* p, std::size_t n) {
        auto b = static_cast<const std::uint8_t*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
    }
    std::vector<std::uint8_t> bytes_;
    std::map<std::string, std::uint32_t, std::less<>> offsets_;
};

template <class Record>
void AppendRecords(std::vector<std::uint8_t>& out, const std::vector<Record>& records) {
    std::size_t at = out.size();
    out.resize(at + records.size() * sizeof(Record));
    if (!records.empty())
        std::memcpy(out.data() + at, records.data(), records.size() * sizeof(Record));
}

void AlignTo8(std::vector<std::uint8_t>& out) {
    while (out.size() % 8 != 0)
        out.push_back(0);
}

}  // namespace

std::vector<std::uint8_t> WriteTypeLib(const Library& library) {
    StringTable strings;
    std::vector<format::TypeRecord> types;
    std::vector<format::FunctionRecord> functions;
    std::vector<format::ParamRecord> params;
    std::vector<format::EnumMemberRecord> members;
    std::vector<format::ImplementedRecord> implemented;
    std::vector<format::DefaultRecord> defaults;

    for (const Type& type : library.types) {
        format::TypeRecord t{};
        t.kind = static_cast<std::uint8_t>(type.kind);
        t.base = static_cast<std::uint8_t>(type.base);
        t.flags = type.flags;
        t.guid = type.guid;
        t.name = strings.Add(type.name);
        t.help = strings.Add(type.help);
        t.functions = {Narrow(functions.size()), Narrow(type.functions.size())};
        for (const Function& f : type.functions) {
            format::FunctionRecord r{};
            r.dispid = f.dispid;
            r.invkind = f.invkind;
            r.flags = f.flags;
            r.name = strings.Add(f.name);
            r.help = strings.Add(f.help);
            r.params = {Narrow(params.size()), Narrow(f.params.size())};
            for (const Param& p : f.params) {
                format::ParamRecord pr{};
                pr.name = strings.Add(p.name);
                pr.flags = p.flags;
                pr.vt = p.type.vt;
                pr.pointers = p.type.pointers;
                pr.userType = p.type.userType;
                pr.defaultValue = format::kNoDefault;
                if (p.defaultValue) {
                    format::DefaultRecord d{};
                    d.vt = p.defaultValue->vt;
                    if (d.vt == VT_BSTR) {
                        d.text = strings.Add(p.defaultValue->text);
                    } else if (d.vt == VT_R4 || d.vt == VT_R8) {
                        d.value = std::bit_cast<std::int64_t>(p.defaultValue->real);
                    } else {
                        d.value = p.defaultValue->integer;
                    }
                    pr.defaultValue = Narrow(defaults.size());
                    defaults.push_back(d);
                }
                params.push_back(pr);
            }
            functions.push_back(r);
        }
        t.members = {Narrow(members.size()), Narrow(type.members.size())};
        for (const EnumMember& m : type.members) {
            members.push_back({strings.Add(m.name), strings.Add(m.help), m.value});
        }
        t.implemented = {Narrow(implemented.size()), Narrow(type.implemented.size())};
        for (const Implemented& i : type.implemented)
            implemented.push_back({i.type, i.flags});
        types.push_back(t);
    }

    format::FileHeader h{};
    h.magic = format::kMagic;
    h.formatMajor = format::kFormatMajor;
    h.formatMinor = format::kFormatMinor;
    h.headerSize = sizeof(format::FileHeader);
    h.guid = library.guid;
    h.lcid = library.lcid;
    h.majorVersion = library.majorVersion;
    h.minorVersion = library.minorVersion;
    h.libFlags = library.libFlags;
    h.name = strings.Add(library.name);
    h.help = strings.Add(library.help);

    std::vector<std::uint8_t> out(sizeof h);
    auto place = [&](format::Table table, std::size_t count, auto&& append) {
        AlignTo8(out);
        h.tables[table] = {Narrow(out.size()), Narrow(count)};
        append();
    };
    place(format::kTypes, types.size(), [&] { AppendRecords(out, types); });
    place(format::kFunctions, functions.size(), [&] { AppendRecords(out, functions); });
    place(format::kParams, params.size(), [&] { AppendRecords(out, params); });
    place(format::kEnumMembers, members.size(), [&] { AppendRecords(out, members); });
    place(format::kImplemented, implemented.size(), [&] { AppendRecords(out, implemented); });
    place(format::kDefaults, defaults.size(), [&] { AppendRecords(out, defaults); });
    place(format::kStrings, strings.bytes().size(), [&] { AppendRecords(out, strings.bytes()); });
    AlignTo8(out);
    h.totalSize = Narrow(out.size());
    std::memcpy(out.data(), &h, sizeof h);
    return out;
}

}  // namespace automation::typelib
