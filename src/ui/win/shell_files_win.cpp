/*
 * Runs the shell's open dialog and the folder view on detached threads, each in a single-threaded
 * COM apartment, and reads the files of a drop. PickFilesAsync hands the chosen paths to the owner
 * window by posting kFilesPickedMessage with a heap-allocated list in lParam. FilePicker::Deliver,
 * on the window's thread, takes ownership of that list and calls the callback stored by
 * FilePicker::Open. A FilePicker holds one callback at a time, so Open fails until Deliver has
 * cleared it.
 */
#include "ui/win/shell_files_win.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "foundation/log.h"
#include "ui/win/window_messages_win.h"

namespace tvx {
namespace {

using Microsoft::WRL::ComPtr;

// COM on the calling thread for its lifetime, in a single-threaded apartment.
class StaApartment {
 public:
  // ok_ is false when CoInitializeEx fails, and then the destructor skips CoUninitialize because
  // no initialisation took effect.
  StaApartment() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~StaApartment() {
    if (ok_) CoUninitialize();
  }
  StaApartment(const StaApartment&) = delete;
  StaApartment& operator=(const StaApartment&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

struct CoTaskFree {
  void operator()(void* p) const { CoTaskMemFree(p); }
};
struct IdListFree {
  void operator()(ITEMIDLIST* p) const { ILFree(p); }
};

// Blocks until the dialog closes. It returns an empty list on cancel or on a COM failure, and it
// skips any single item whose file-system path cannot be read.
std::vector<std::wstring> RunOpenDialog(HWND owner, const std::wstring& title) {
  std::vector<std::wstring> files;
  ComPtr<IFileOpenDialog> dialog;
  HRESULT hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog));
  if (FAILED(hr)) {
    Log(kLogWarning, L"File dialog not available (0x%08lX)", static_cast<unsigned long>(hr));
    return files;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // The existing options are kept and extended. FOS_FORCEFILESYSTEM limits picks to items with a
  // real file-system path, which the SIGDN_FILESYSPATH query below needs.
  dialog->SetOptions(options | FOS_ALLOWMULTISELECT | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST);
  dialog->SetTitle(title.c_str());
  hr = dialog->Show(owner);
  if (FAILED(hr)) {
    // Cancelling is the ordinary way out, so it is not logged.
    if (hr != HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
      Log(kLogWarning, L"File dialog failed (0x%08lX)", static_cast<unsigned long>(hr));
    }
    return files;
  }
  ComPtr<IShellItemArray> items;
  if (FAILED(dialog->GetResults(&items))) return files;
  DWORD count = 0;
  if (FAILED(items->GetCount(&count))) return files;
  for (DWORD i = 0; i < count; ++i) {
    ComPtr<IShellItem> item;
    if (FAILED(items->GetItemAt(i, &item))) continue;
    PWSTR raw = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &raw)) || raw == nullptr) continue;
    // GetDisplayName allocates the string with the COM task allocator, so the unique_ptr frees it
    // with CoTaskMemFree after the copy into files.
    const std::unique_ptr<wchar_t, CoTaskFree> path(raw);
    files.emplace_back(path.get());
  }
  return files;
}

void OpenFolder(const std::filesystem::path& path) {
  std::error_code error;
  // An error from is_directory counts as not a folder, so the parent becomes the target.
  const bool folder = std::filesystem::is_directory(path, error);
  const std::filesystem::path target = folder ? path : path.parent_path();
  if (!folder) {
    // The file selected in its folder; where the shell cannot, the folder alone.
    const std::unique_ptr<ITEMIDLIST, IdListFree> item(ILCreateFromPathW(path.c_str()));
    if (item && SUCCEEDED(SHOpenFolderAndSelectItems(item.get(), 0, nullptr, 0))) return;
  }
  // Only ever a folder: "open" on it shows it, and runs nothing.
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) Log(kLogWarning, L"Could not open the folder %s (%d)", target.wstring(), static_cast<int>(result));
}

}  // namespace

bool PickFilesAsync(HWND owner, const std::wstring& title) {
  try {
    // The thread captures its own copies of owner and title because the caller's title may be gone
    // before the thread runs.
    std::thread([owner, title] {
      std::vector<std::wstring> files;
      {
        // The apartment is scoped so that COM is uninitialised before the message is posted.
        StaApartment com;
        if (com.ok()) files = RunOpenDialog(owner, title);
      }
      // An empty list from a cancel or a failure is posted too, so Deliver still runs and clears
      // the pending callback.
      auto message = std::make_unique<std::vector<std::wstring>>(std::move(files));
      // The window owns the list once the message is posted; a window gone frees nothing of ours.
      if (PostMessageW(owner, kFilesPickedMessage, 0, reinterpret_cast<LPARAM>(message.get()))) message.release();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

bool FilePicker::Open(HWND owner, const std::wstring& title, Picked picked) {
  // picked_ doubles as the open-dialog flag, so a second Open before Deliver is refused.
  if (picked_ || owner == nullptr) return false;
  picked_ = std::move(picked);
  if (PickFilesAsync(owner, title)) return true;
  // Cleared again so that a failed start does not block later calls to Open.
  picked_ = nullptr;
  return false;
}

void FilePicker::Deliver(LPARAM lParam) {
  // Ownership of the posted list is taken first, so the list is freed on every path, including
  // when no callback is set.
  const std::unique_ptr<std::vector<std::wstring>> files(reinterpret_cast<std::vector<std::wstring>*>(lParam));
  // picked_ is emptied before the callback runs, so the callback may call Open again.
  const Picked picked = std::exchange(picked_, nullptr);
  if (picked && files) picked(std::vector<std::filesystem::path>(files->begin(), files->end()));
}

void ShowInFolderAsync(const std::filesystem::path& path) {
  try {
    std::thread([path] {
      StaApartment com;
      OpenFolder(path);
    }).detach();
  } catch (const std::system_error&) {
    Log(kLogWarning, L"Could not show the folder");
  }
}

std::vector<std::filesystem::path> TakeDroppedFiles(HDROP drop) {
  std::vector<std::filesystem::path> files;
  // An index of 0xFFFFFFFF makes DragQueryFileW return the number of files.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    if (length == 0) continue;
    // The queried length excludes the terminator, so the buffer gets one extra slot and is trimmed
    // after the copy: a 10-character name uses 11 slots and is then resized to 10.
    std::wstring name(length + 1, L'\0');
    if (DragQueryFileW(drop, i, name.data(), length + 1) == 0) continue;
    name.resize(length);
    std::error_code error;
    if (std::filesystem::is_directory(name, error)) continue;
    files.emplace_back(std::move(name));
  }
  // The drop handle is released here, so the caller must not use it afterwards.
  DragFinish(drop);
  return files;
}

}  // namespace tvx
