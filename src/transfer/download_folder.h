// Where received files land unless told otherwise: the user's Downloads folder + "Tavrix".
#pragma once

#include <filesystem>

namespace tvx {

// Not created here (the first received file creates it). Windows: the known Downloads folder;
// elsewhere $XDG_DOWNLOAD_DIR, else $HOME/Downloads. Empty when there is no such folder to name.
std::filesystem::path DownloadFolder();

}  // namespace tvx
