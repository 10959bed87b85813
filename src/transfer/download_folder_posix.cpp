/*
 * Names the folder from the environment. Only absolute values are used, so an empty or relative
 * XDG_DOWNLOAD_DIR falls back to HOME.
 */
#include "transfer/download_folder.h"

#include <cstdlib>

namespace tvx {

std::filesystem::path DownloadFolder() {
  const char* xdg = std::getenv("XDG_DOWNLOAD_DIR");
  if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / "Tavrix";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / "Downloads" / "Tavrix";
  return {};
}

}  // namespace tvx
