// The texts of the process tree's nodes, and the process id read back from them. A node's
// text is the only link between a node and its process.
#pragma once

#include <QString>

#include <cstdint>

namespace viewer {

// "name (ID:id)", such as "notepad.exe (ID:135)", with the name and the id shown escaped and
// the name isolated when it holds a right-to-left letter (ShownName): whatever the name holds,
// the node reads as that name followed by that id.
QString ProcessNodeText(const QString& name, const QString& id);

// The id of a process node's text: the text after its last " (ID:" (after its first ":"
// when it has none), blanks removed, without its last character. Reading it from the last
// marker keeps a process whose name holds a colon, or even " (ID:", to its own id.
std::int32_t ProcessIdFromNodeText(const QString& text);

// The id in a child node's full path ("notepad.exe (ID:135)\Process Memory"): the part
// after the path's last " (ID:" (first ":" when it has none), blanks removed, up to its
// first ")". A path with no colon at all gives 0; a path whose id has no ")" after it is
// refused with error 5.
std::int32_t ProcessIdFromFullPath(const QString& fullPath);

// Decimal text as a 32-bit integer, as the ordinary conversion does: blanks around it are
// allowed, a fraction is rounded half to even; no number is error 13, beyond 32 bits error 6.
std::int32_t TextToLong(const QString& text);

}  // namespace viewer
