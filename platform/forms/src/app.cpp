#include "forms/app.h"

#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "forms/instance_lock.h"

namespace forms::App {
namespace {

QString& TitleSlot() {
    static QString title;
    return title;
}
QString& NameSlot() {
    static QString name = QStringLiteral("program");
    return name;
}
// Held from the first question until the process ends.
std::optional<InstanceLock>& LockSlot() {
    static std::optional<InstanceLock> lock;
    return lock;
}

}  // namespace

QString Title() {
    return TitleSlot();
}
void SetTitle(const QString& title) {
    TitleSlot() = title;
}
QString EXEName() {
    return NameSlot();
}
void SetEXEName(const QString& name) {
    NameSlot() = name;
}

bool PrevInstance() {
    auto& lock = LockSlot();
    if (!lock) {
        // secure_getenv: a set-id program must not be pointed at someone else's directory.
        auto directory = InstanceLockDirectory(secure_getenv("XDG_RUNTIME_DIR"), getuid());
        lock =
            directory ? InstanceLock::Acquire(*directory, EXEName().toStdString()) : InstanceLock();
    }
    return lock->State() == InstanceState::AnotherRunning;
}

std::string InstanceLockPath() {
    const auto& lock = LockSlot();
    return lock ? lock->Path() : std::string();
}

}  // namespace forms::App
