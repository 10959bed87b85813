// Files through the Windows shell: the open dialog for several files, "Show in folder" and the
// files dropped onto a window. The windows' thread lives in the multithreaded apartment, where
// the shell's objects do not work, so the dialog and the folder run on threads of their own in a
// single-threaded apartment.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tvx {

// Opens the system's dialog for several existing files, owned by `owner`, on a thread of its own.
// When it closes, `owner` receives kFilesPickedMessage with the files (see window_messages_win.h).
// False when the thread could not start (nothing will be posted).
bool PickFilesAsync(HWND owner, const std::wstring& title);

// The open dialog of one window, one at a time: what it picks goes to the callback given when it
// opened, on the window's thread, once the window hands kFilesPickedMessage's lParam to Deliver.
class FilePicker {
 public:
  using Picked = std::function<void(std::vector<std::filesystem::path>)>;
  // False when this window's dialog is open already or could not start.
  bool Open(HWND owner, const std::wstring& title, Picked picked);
  // Takes the list PickFilesAsync posted and hands it to the callback (none when it was cancelled).
  void Deliver(LPARAM lParam);

 private:
  Picked picked_;
};

// Opens the folder of `path` in the file manager with the file selected, or the folder itself
// when `path` is a folder. Nothing but the folder is ever opened.
void ShowInFolderAsync(const std::filesystem::path& path);

// The files of a WM_DROPFILES drop (folders left out); the drop is released.
std::vector<std::filesystem::path> TakeDroppedFiles(HDROP drop);

}  // namespace tvx
