// Files through the Windows shell: the open dialog for several files, "Show in folder" and the
// files dropped onto a window. The windows' thread lives in the multithreaded apartment, where
// the shell's objects do not work, so the dialog and the folder run on threads of their own in a
// single-threaded apartment.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tvx {

// Opens the system's dialog for several existing files, owned by `owner`, on a thread of its own.
// When it closes, `owner` receives kFilesPickedMessage with the files (see window_messages_win.h).
// False when the thread could not start (nothing will be posted).
bool PickFilesAsync(HWND owner, const std::wstring& title);

// Opens the folder of `path` in the file manager with the file selected, or the folder itself
// when `path` is a folder. Nothing but the folder is ever opened.
void ShowInFolderAsync(const std::filesystem::path& path);

// The files of a WM_DROPFILES drop (folders left out); the drop is released.
std::vector<std::filesystem::path> TakeDroppedFiles(HDROP drop);

}  // namespace tvx
