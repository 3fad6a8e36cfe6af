// The folders that the checked loader has walked to and checked during one activation: from
// the first CoInitialize of the process to the last CoUninitialize, or to a
// CoFreeUnusedLibraries, which gives the modules back. A later load of a file in
// one of them (the platform modules beside the server, what a module needs beside itself) is
// opened through the descriptor already held, not walked again from `/`: the folder is checked
// once more through that descriptor, and the file as the walk's last step checks it. Nothing
// is ever re-opened by path, and nothing is kept outside an activation.
#pragma once

#include <string>

#include "trusted_open.h"

namespace automation::loader {

// Opens the regular file `path` names, when its folder is held: true with `out` filled (no
// folder descriptor in it). False when the folder is not held, or anything is not the plain
// case (the folder or the file refused, a link, no such file, a failure): the caller then
// walks, which tells why.
bool OpenInCheckedFolder(const std::string& path, TrustedFile& out);

// Holds the folder that a walk to `file` reached (its descriptor is taken from `file`), when
// an activation is under way and the walk followed no link.
void KeepCheckedFolder(const std::string& path, TrustedFile& file);

// An activation begins and ends: at its end every folder held is let go.
void BeginActivation();
void EndActivation();

// Lets every folder held go (the activation goes on): when the modules are given back, no
// descriptor of theirs stays open.
void ForgetCheckedFolders();

}  // namespace automation::loader
