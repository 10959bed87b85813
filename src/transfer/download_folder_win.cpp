/*
 * Asks the shell for the user's Downloads folder and appends Tavrix. A failed lookup gives an
 * empty path, and FileExchange then has nowhere to save received files.
 */
#include "transfer/download_folder.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace tvx {

std::filesystem::path DownloadFolder() {
  PWSTR folder = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_DEFAULT, nullptr, &folder);
  std::filesystem::path path;
  if (SUCCEEDED(hr) && folder != nullptr) path = std::filesystem::path(folder) / L"Tavrix";
  ::CoTaskMemFree(folder);  // owed even when the call fails
  return path;
}

}  // namespace tvx
