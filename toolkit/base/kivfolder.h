// Folders that go with what they hold: a folder removed with the files
// directly inside it, and the sweep of the folders a killed writer left
// behind. Entries are looked at and removed by name inside the opened
// folder, so nothing is followed through a link: a link inside goes itself,
// what it names stays.
#pragma once

#include <chrono>
#include <string>

namespace kiv {

// Removes `folder` with the entries directly inside it (files, links, and
// anything else that is no folder), the folder last. A folder that holds a
// folder stays with that one (its other entries are gone). True when the
// folder is gone (or was not there); false, with errno set, when it stands:
// `folder` names a link or no folder (ENOTDIR), or an entry or the folder
// could not be removed.
bool remove_folder(const std::string& folder);

// Removes every folder directly inside `parent` (never a link) that was
// last changed more than `age` ago, each with remove_folder. The number
// removed (0 when `parent` is missing or cannot be read).
int remove_stale_folders(const std::string& parent, std::chrono::seconds age);

}  // namespace kiv
