// Fuzz target: any process name and any node text. Reading an id back never fails in a way
// other than a run-time error, and a node made from a name and an id always gives that id
// back, whatever the name holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "NodeText.h"
#include "forms/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    std::int32_t id;
    std::memcpy(&id, data, sizeof id);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 4),
                                           static_cast<qsizetype>(size - 4));
    const QString node = viewer::ProcessNodeText(text, QString::number(id));
    if (viewer::ProcessIdFromNodeText(node) != id)
        std::abort();
    if (viewer::ProcessIdFromFullPath(node + QStringLiteral("\\Process Memory")) != id)
        std::abort();
    for (auto read :
         {viewer::ProcessIdFromNodeText, viewer::ProcessIdFromFullPath, viewer::TextToLong}) {
        try {
            (void)read(text);
        } catch (const forms::RuntimeError&) {
            // a refusal is an answer
        }
    }
    return 0;
}
