#pragma once
// The few file-system operations the programs use. Paths are full text paths
// using kPathDelim.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace platform {

// The folder separator of the platform: '\' on Windows, '/' elsewhere.
extern const wchar_t kPathDelim;

// The running executable's full path, as the system reports it (links resolved).
std::wstring ExecutablePath();

// A file name's extension is the part from its last dot that stands after the
// last folder or drive separator (kPathDelim or ':'): "a.b.exe" has ".exe",
// ".ini" is all extension, and "a.b\name" has none.

// The file name of `path` without its extension: "C:\apps\a.b.exe" gives "a.b".
std::wstring FileBaseName(const std::wstring& path);
// `path` with its extension replaced by `extension`, which is appended when
// there is none.
std::wstring ChangeFileExtension(const std::wstring& path, const std::wstring& extension);

// Creates one folder level. False when it failed or already existed.
bool CreateFolder(const std::wstring& path);

// Names (not paths) of the files, never folders, in `folder` whose names begin
// with `prefix` and end with `suffix`. Hidden, system and read-only files count.
std::vector<std::wstring> FindFiles(const std::wstring& folder, const std::wstring& prefix,
                                    const std::wstring& suffix);

bool DeleteFileAt(const std::wstring& path);
bool FileExists(const std::wstring& path);
// When the file was last written, in local time; nothing when it cannot be told.
std::optional<LocalTime> LastWriteTime(const std::wstring& path);

// What AppendToFile does where the file is missing.
enum class IfMissing { Fail, Create };

// Appends the bytes to a file and closes it: all of them, or none (a write
// that did not fit whole is taken back). Never waits (a FIFO or device there
// takes what it takes at once). Others may read the file while it is open,
// not write it. On failure `why`, when given, gets the system's reason.
bool AppendToFile(const std::wstring& path, std::string_view bytes, IfMissing if_missing = IfMissing::Fail,
                  std::wstring* why = nullptr);

// Opens the file for appending, or creates it empty, then closes it.
// Throws SystemError (an I/O error naming the path) when neither works, or when
// the path names something other than a regular file (a FIFO, a device).
void OpenOrCreateFile(const std::wstring& path);

}  // namespace platform
