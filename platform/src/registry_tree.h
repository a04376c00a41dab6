// The registry's in-memory tree, its open handles and its one lock, shared by the registry functions and the text form.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qern_platform.h"

namespace qern::platform::registry {

inline constexpr size_t kMaxKeyNameLength = 255;
inline constexpr size_t kMaxValueNameLength = 16383;
inline constexpr size_t kMaxDepth = 512;  // levels below a root

struct Value {
  std::u16string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;  // as the wide functions see it: strings are UTF-16LE
};

struct Key {
  std::u16string name;
  Key* parent = nullptr;  // owned by the parent's children map; null for a root or a deleted key
  std::map<std::u16string, std::shared_ptr<Key>> children;  // keyed by the folded name
  std::list<Value> values;  // in the order they were first set
  bool deleted = false;

  Key() = default;
  Key(const Key&) = delete;  // the index points into this key's own list
  Key& operator=(const Key&) = delete;

  // Each a lookup by the folded name, so that setting many values costs time in proportion to them.
  Value* findValue(std::u16string_view valueName);
  void setValue(std::u16string_view valueName, DWORD type, std::vector<BYTE> data);
  bool removeValue(std::u16string_view valueName);
  void clearValues();
  size_t depth() const;

 private:
  std::unordered_map<std::u16string, std::list<Value>::iterator> valueIndex_;  // by folded name
};

enum class Root { ClassesRoot = 0, CurrentUser = 1, LocalMachine = 2 };
inline constexpr int kRootCount = 3;

struct OpenKey {
  std::shared_ptr<Key> key;
  REGSAM access = 0;
};

// Everything the registry holds. Only touched with `mutex` held (see Locked).
struct State {
  std::mutex mutex;
  std::shared_ptr<Key> roots[kRootCount];
  std::unordered_map<uintptr_t, OpenKey> handles;
  uintptr_t nextHandle = 0x1000;

  State();
  void reset();
};

// The lock on the registry, taken after the registry has been seeded from QERN_REGISTRY_FILE.
class Locked {
 public:
  Locked();
  State* operator->() { return &state_; }
  State& state() { return state_; }

 private:
  State& state_;
  std::unique_lock<std::mutex> lock_;
};

// The same lock without seeding, for the seeding itself.
class LockedUnseeded {
 public:
  LockedUnseeded();
  State& state() { return state_; }

 private:
  State& state_;
  std::unique_lock<std::mutex> lock_;
};

// Splits a relative path into its components: ERROR_BAD_PATHNAME for a leading backslash or an
// empty component, ERROR_INVALID_PARAMETER for a component longer than kMaxKeyNameLength. One
// trailing backslash is ignored.
LSTATUS splitPath(std::u16string_view path, std::vector<std::u16string_view>& components);

// The key behind a handle, or ERROR_INVALID_HANDLE / ERROR_KEY_DELETED. Roots come with every right.
LSTATUS resolve(State& state, HKEY handle, std::shared_ptr<Key>& key, REGSAM& access);
HKEY addHandle(State& state, std::shared_ptr<Key> key, REGSAM access);

std::shared_ptr<Key> findChild(const Key& parent, std::u16string_view name);
std::shared_ptr<Key> walk(std::shared_ptr<Key> from, const std::vector<std::u16string_view>& components);
// Creates what is missing of the path; ERROR_INVALID_PARAMETER when it would go deeper than kMaxDepth.
LSTATUS createPath(std::shared_ptr<Key> from, const std::vector<std::u16string_view>& components,
                   std::shared_ptr<Key>& result, bool& created);
// Takes a key and everything below it out of the tree; handles to any of them see ERROR_KEY_DELETED.
void removeTree(const std::shared_ptr<Key>& key);
// Removes every subkey and value of a key and keeps the key.
void clearKey(Key& key);

}  // namespace qern::platform::registry
