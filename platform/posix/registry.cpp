// Per-user settings without a registry: one text file,
// ${XDG_CONFIG_HOME:-$HOME/.config}/vornal/registry, read anew on every call and
// replaced as a whole on every change (posix::ReplaceFile), so that a crash or
// a full disk leaves the previous file in place. Changes are made under a lock
// (registry.lock beside it), taken only when something changes; a store that
// is a link is written through to the file it names.
//
// The file, in the manner of a registry export:
//   ; comment
//   [Software\Vornal\Env]
//   "PathLogFile"=sz:"/home/me/logs/"
//   "Count"=dword:0000002a
// Names and texts are UTF-8 in double quotes with the escapes \\ \" \n \r \t
// and \xHH for other control characters. Value types: sz, expand_sz, dword.
// Key and value names compare without case, as the registry's do. A file
// edited by hand may also have a byte order mark, CR LF line ends, blank
// lines and blanks around a line. Anything else, a file that is no regular
// file, or one over kMaxStoreBytes, is refused and never overwritten.
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cwctype>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/error.h"
#include "platform/posix/fd.h"
#include "platform/posix/xdg_paths.h"
#include "platform/text.h"

namespace platform {
namespace {

struct Value {
  std::wstring name;
  std::string type;   // "sz", "expand_sz" or "dword"
  std::wstring text;  // the string types
  uint32_t number = 0;
};

struct Key {
  std::wstring path;  // levels joined by '\', no empty level
  std::vector<Value> values;
};

using Store = std::vector<Key>;

// The settings of one user are a few lines; a larger file is no store of ours.
constexpr off_t kMaxStoreBytes = 1 << 20;
// How long a change waits for another program's change to finish.
constexpr int kLockWaitMs = 1000;

SystemError ErrnoError(const std::wstring& what, const std::string& path) {
  return SystemError(what + L" " + FromUtf8(path) + L": " + ErrorText(errno));
}

std::string StoreFolder() { return posix::XdgFolder("XDG_CONFIG_HOME", ".config") + "/vornal"; }
std::string StorePath() { return StoreFolder() + "/registry"; }

bool SameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

// "Software\\Vornal\\Env\\" -> "Software\Vornal\Env"; nullopt for a name the
// registry would refuse (no level, or a control character).
std::optional<std::wstring> NormalKey(const std::wstring& key) {
  std::wstring out;
  std::wstring level;
  for (size_t i = 0; i <= key.size(); ++i) {
    if (i == key.size() || key[i] == L'\\') {
      if (!level.empty()) out += (out.empty() ? L"" : L"\\") + level;
      level.clear();
    } else if (key[i] < 0x20) {
      return std::nullopt;
    } else {
      level += key[i];
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

Key* FindKey(Store& store, const std::wstring& path) {
  for (Key& k : store)
    if (SameName(k.path, path)) return &k;
  return nullptr;
}

Value* FindValue(Key& key, const std::wstring& name) {
  for (Value& v : key.values)
    if (SameName(v.name, name)) return &v;
  return nullptr;
}

// --- the file format ---

std::string Quote(const std::wstring& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : ToUtf8(text)) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          out += "\\x";
          out += kHex[u >> 4];
          out += kHex[u & 15];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text at `pos`, leaving `pos` behind its closing quote.
std::optional<std::wstring> Unquote(const std::string& line, size_t& pos) {
  if (pos >= line.size() || line[pos] != '"') return std::nullopt;
  std::string bytes;
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') {
      ++pos;
      return FromUtf8(bytes);
    }
    if (c == '\\') {
      if (++pos >= line.size()) return std::nullopt;
      switch (line[pos]) {
        case '\\': c = '\\'; break;
        case '"': c = '"'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'x': {
          const int hi = pos + 2 < line.size() ? HexDigit(line[pos + 1]) : -1;
          const int lo = hi >= 0 ? HexDigit(line[pos + 2]) : -1;
          if (lo < 0) return std::nullopt;
          c = static_cast<char>(hi * 16 + lo);
          pos += 2;
          break;
        }
        default: return std::nullopt;
      }
    }
    bytes += c;
  }
  return std::nullopt;
}

std::optional<Value> ParseValue(const std::string& line) {
  size_t pos = 0;
  Value v;
  auto name = Unquote(line, pos);
  if (!name || line.compare(pos, 1, "=") != 0) return std::nullopt;
  v.name = *name;
  const size_t colon = line.find(':', ++pos);
  if (colon == std::string::npos) return std::nullopt;
  v.type = line.substr(pos, colon - pos);
  pos = colon + 1;
  if (v.type == "sz" || v.type == "expand_sz") {
    auto text = Unquote(line, pos);
    if (!text || pos != line.size()) return std::nullopt;
    v.text = *text;
  } else if (v.type == "dword") {
    const std::string digits = line.substr(pos);
    if (digits.size() != 8) return std::nullopt;
    for (const char c : digits) {
      if (HexDigit(c) < 0) return std::nullopt;
      v.number = v.number * 16 + static_cast<uint32_t>(HexDigit(c));
    }
  } else {
    return std::nullopt;
  }
  return v;
}

// Blanks, tabs and the CR of a CR LF line end around a line.
std::string TrimLine(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

// The file's bytes: empty when it does not exist; nullopt with `why` set when
// it is no regular file, is too large or cannot be read. Never blocks on a FIFO
// (posix::OpenRegularFile).
std::optional<std::string> ReadStoreFile(const std::string& path, std::wstring& why) {
  const std::wstring name = L"The settings file " + FromUtf8(path);
  const posix::UniqueFd fd = posix::OpenRegularFile(path, O_RDONLY);
  if (!fd) {
    if (errno == ENOENT) return std::string();
    why = errno == posix::kNotARegularFile ? name + L" is not a regular file"
                                           : name + L" cannot be read: " + ErrorText(errno);
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  while (static_cast<off_t>(bytes.size()) <= kMaxStoreBytes) {
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return bytes;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = name + L" cannot be read: " + ErrorText(errno);
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  why = name + L" is larger than 1 MiB";
  return std::nullopt;
}

// nullopt, with `why` set, when the file cannot be read or is not in the
// format above; a missing file is an empty store.
std::optional<Store> Load(std::wstring& why) {
  const std::optional<std::string> bytes = ReadStoreFile(StorePath(), why);
  if (!bytes) return std::nullopt;
  Store store;
  std::istringstream in(bytes->compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes->substr(3) : *bytes);
  int number = 0;
  const auto refuse = [&] {
    why = L"The settings file " + FromUtf8(StorePath()) + L" is damaged at line " + std::to_wstring(number);
    return std::nullopt;
  };
  for (std::string raw; std::getline(in, raw);) {
    ++number;
    const std::string line = TrimLine(raw);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      if (line.back() != ']') return refuse();
      auto path_text = NormalKey(FromUtf8(line.substr(1, line.size() - 2)));
      if (!path_text) return refuse();
      store.push_back({*path_text, {}});
      continue;
    }
    auto value = ParseValue(line);
    if (!value || store.empty()) return refuse();
    store.back().values.push_back(std::move(*value));
  }
  return store;
}

std::string Serialize(const Store& store) {
  std::ostringstream out;
  out << "; Per-user settings of the Vornal programs. Key and value names compare without case.\n";
  for (const Key& k : store) {
    out << "\n[" << ToUtf8(k.path) << "]\n";
    for (const Value& v : k.values) {
      out << Quote(v.name) << '=' << v.type << ':';
      if (v.type == "dword") {
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", v.number);
        out << hex;
      } else {
        out << Quote(v.text);
      }
      out << '\n';
    }
  }
  return out.str();
}

void MakeFolders(const std::string& folder) {
  for (size_t cut = folder.find('/', 1);; cut = folder.find('/', cut + 1)) {
    const std::string level = folder.substr(0, cut);
    if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) throw ErrnoError(L"Cannot create", level);
    if (cut == std::string::npos) return;
  }
}

// Replaces the file with `store`; on failure the old file stays. Through a
// link the file it names is replaced (with the file's own permissions), not
// the link.
void Save(const Store& store) {
  const std::string bytes = Serialize(store);
  if (static_cast<off_t>(bytes.size()) > kMaxStoreBytes)
    throw SystemError(L"The settings would be larger than 1 MiB; nothing was stored");
  std::string target = StorePath();
  mode_t mode = 0600;
  struct stat st;
  if (stat(target.c_str(), &st) == 0) {
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(target.c_str(), nullptr), &std::free);
    if (!resolved) throw ErrnoError(L"Cannot write", target);
    target = resolved.get();
    mode = st.st_mode & 07777;
  }
  if (!posix::ReplaceFile(target, bytes, mode)) throw ErrnoError(L"Cannot write", target);
}

// Serialises the read-modify-write of processes that change the store. Waits
// at most kLockWaitMs for another one to finish.
class StoreLock {
 public:
  StoreLock() : fd_(OpenLockFile()) {
    for (int waited = 0; flock(fd_.get(), LOCK_EX | LOCK_NB) != 0;) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) throw ErrnoError(L"Cannot lock", LockPath());
      if (waited >= kLockWaitMs)
        throw SystemError(L"The settings file " + FromUtf8(StorePath()) +
                          L" is being changed by another program; try again");
      constexpr int kStepMs = 10;
      const timespec step{0, kStepMs * 1000000L};
      nanosleep(&step, nullptr);
      waited += kStepMs;
    }
  }

 private:
  static std::string LockPath() { return StoreFolder() + "/registry.lock"; }
  static int OpenLockFile() {
    MakeFolders(StoreFolder());
    const int fd = open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw ErrnoError(L"Cannot open", LockPath());
    return fd;
  }

  posix::UniqueFd fd_;
};

bool Holds(Key& key, const std::vector<UserRegistry::NamedString>& values) {
  for (const auto& v : values) {
    const Value* slot = FindValue(key, v.name);
    if (!slot || slot->type != "sz" || slot->text != v.value) return false;
  }
  return true;
}

}  // namespace

struct UserRegistry::Impl {
  Access access;
  std::optional<std::wstring> key;  // the open key
  std::wstring why;                 // why no key is open
};

UserRegistry::UserRegistry(Access access) : impl_(std::make_unique<Impl>()) { impl_->access = access; }

UserRegistry::~UserRegistry() = default;

std::wstring UserRegistry::Location() { return FromUtf8(StorePath()); }

bool UserRegistry::OpenKey(const std::wstring& key, bool can_create) {
  impl_->key.reset();
  impl_->why = L"no key open";
  auto path = NormalKey(key);
  if (!path) return false;
  try {
    std::optional<Store> store = Load(impl_->why);
    if (store && !FindKey(*store, *path) && can_create) {
      StoreLock lock;
      store = Load(impl_->why);
      if (store && !FindKey(*store, *path)) {
        // The parents too, as the registry has them.
        for (size_t cut = 0; (cut = path->find(L'\\', cut + 1)) != std::wstring::npos;)
          if (!FindKey(*store, path->substr(0, cut))) store->push_back({path->substr(0, cut), {}});
        store->push_back({*path, {}});
        Save(*store);
      }
    }
    if (!store) return false;
    if (!FindKey(*store, *path)) {
      impl_->why = L"the key does not exist";
      return false;
    }
  } catch (const SystemError& e) {
    impl_->why = e.Message();
    return false;
  }
  impl_->key = *path;
  return true;
}

std::wstring UserRegistry::ReadString(const std::wstring& name) {
  if (!impl_->key) return {};
  if (impl_->access != Access::Read) throw SystemError(L"Access denied reading registry value " + name);
  std::wstring why;
  std::optional<Store> store = Load(why);
  Key* key = store ? FindKey(*store, *impl_->key) : nullptr;
  const Value* value = key ? FindValue(*key, name) : nullptr;
  if (!value) return {};
  if (value->type == "dword") throw SystemError(L"Invalid data type for '" + name + L"'");
  return value->text.substr(0, value->text.find(L'\0'));
}

void UserRegistry::WriteStrings(const std::vector<NamedString>& values) {
  std::wstring names;
  for (const auto& v : values) names += (names.empty() ? L"'" : L", '") + v.name + L"'";
  const std::wstring failed = L"Failed to set data for " + names + L": ";
  if (impl_->access != Access::Write) throw SystemError(L"Access denied writing registry value " + names);
  if (!impl_->key) throw SystemError(failed + impl_->why);
  std::wstring why;
  // Storing what is already there would leave the same file: no lock, no
  // rewrite and no fsync (every command stores the log folder again, and a
  // read-only store must keep working).
  std::optional<Store> store = Load(why);
  Key* key = store ? FindKey(*store, *impl_->key) : nullptr;
  if (key && Holds(*key, values)) return;

  StoreLock lock;
  store = Load(why);
  if (!store) throw SystemError(failed + why);
  key = FindKey(*store, *impl_->key);
  if (!key) throw SystemError(failed + L"the key was deleted");
  for (const auto& v : values) {
    Value* slot = FindValue(*key, v.name);
    if (!slot) {
      key->values.push_back({v.name, "sz", {}, 0});
      slot = &key->values.back();
    }
    slot->type = "sz";
    slot->text = v.value;
  }
  Save(*store);
}

}  // namespace platform
