// The program's identity (title and file name) and the question whether another instance of
// the program is already running.
#pragma once

#include <QString>

#include <string>

namespace forms::App {

// The title is the default caption of message boxes; empty until the program sets it.
QString Title();
void SetTitle(const QString& title);

// The program's file name without a path, such as "Test"; names the instance lock and is the
// source of the toolkit's own run-time errors.
QString EXEName();
void SetEXEName(const QString& name);

// True when another instance of this program (same EXEName, same user) holds the instance
// lock. The first call takes the lock for this process, which keeps it until it ends; a lock
// left behind by a process that has ended does not count. Answers false when the lock cannot
// be taken for another reason, so that the program still starts.
bool PrevInstance();

// The instance lock file that PrevInstance asked about (held by this process, or by the other
// instance when PrevInstance answered true), so that a second start can say where it looked;
// empty before PrevInstance is called or when no folder for it could be had.
std::string InstanceLockPath();

}  // namespace forms::App
