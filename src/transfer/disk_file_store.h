// The file store on the real disk: "NAME.tavrix-part" while a file arrives, then NAME or
// "NAME (2).ext"... once it is complete, marked as downloaded.
#pragma once

#include "transfer/file_store.h"

namespace tvx {

inline constexpr wchar_t kPartialSuffix[] = L".tavrix-part";

class DiskFileStore final : public FileStore {
 public:
  std::unique_ptr<IncomingFile> Create(const std::filesystem::path& folder, const std::wstring& name) override;
  std::unique_ptr<OutgoingFile> Open(const std::filesystem::path& path) override;
};

}  // namespace tvx
