// Starting the manager program "Vellmark" for one store (the work of the
// store module's LaunchTimerTimer).
//
// The program is the one recorded in the registry, else "Vellmark" in the
// server program's own folder (recorded once found; the Windows name had
// ".exe"). It gets two separate arguments: the store folder followed by
// "User.pkr", and the fixed word "Uiulg". No folder text can add an
// argument. Nothing is started when no program is found, and a failed
// start is ignored.
#pragma once

#include <optional>
#include <string>

#include "platform/process.h"

namespace vellmark {

// server_folder ends with '/'. The started program (so a caller can tell
// whether it still runs), or nullopt when none was started.
std::optional<platform::ProcessIdentity> StartManager(const std::u16string& store_folder,
                                                      const std::string& server_folder);
// The same; true when a program was started.
bool LaunchManager(const std::u16string& store_folder, const std::string& server_folder);

}  // namespace vellmark
