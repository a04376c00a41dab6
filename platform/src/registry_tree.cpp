// The registry tree: keys, values, handles, path walking, and seeding from QERN_REGISTRY_FILE at first use.
#include "registry_tree.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "registry_text.h"
#include "text_units.h"

namespace qern::platform::registry {
namespace {

// Never destroyed, so registry calls made by other libraries' static destructors stay safe.
State& theState() {
  static State* state = new State;
  return *state;
}

// The file must be a regular file of at most kMaxRegistryFileBytes; anything else leaves the
// registry empty and says so.
void seedFromEnvironment() {
  const char* path = std::getenv("QERN_REGISTRY_FILE");
  // Unset and empty both mean that no seeding is wanted, so nothing is printed.
  if (!path || !*path) return;
  try {
    std::string bytes;
    if (readFile(path, bytes) != ERROR_SUCCESS) {
      std::fprintf(stderr, "qern platform: cannot read the registry file %s named by QERN_REGISTRY_FILE\n", path);
      return;
    }
    ParsedText parsed;
    DWORD errorLine = 0;
    if (parseRegistryText(bytes.data(), bytes.size(), parsed, errorLine) != ERROR_SUCCESS) {
      std::fprintf(stderr, "qern platform: the registry file %s is not in the registry export format (line %lu)\n",
                   path, static_cast<unsigned long>(errorLine));
      return;
    }
    // The lock is taken only once the file has been read and parsed, so a faulty file changes
    // nothing. Locked cannot be used here: it would enter the same call_once from within and never
    // return.
    LockedUnseeded locked;
    applyParsedText(locked.state(), parsed);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "qern platform: cannot read the registry file %s named by QERN_REGISTRY_FILE\n", path);
  }
}

void ensureSeeded() {
  static std::once_flag seeded;
  // Other threads wait here until the seeding has ended. A seeding that fails still returns
  // normally, so it is not tried again.
  std::call_once(seeded, seedFromEnvironment);
}

// Marks a key and everything below it, using a list of pending keys instead of recursion. Open
// handles can keep a key alive after its parent is gone, so the parent pointer is cleared before
// it can dangle. The children maps stay filled, which keeps the raw pointers valid while the
// caller holds the top key.
void markDeleted(const std::shared_ptr<Key>& top) {
  std::vector<Key*> pending{top.get()};
  while (!pending.empty()) {
    Key* key = pending.back();
    pending.pop_back();
    key->deleted = true;
    key->parent = nullptr;
    for (auto& [folded, child] : key->children) pending.push_back(child.get());
  }
}

}  // namespace

// The pointer leads into the list and stays valid while other values are added, but not after this
// value is removed.
Value* Key::findValue(std::u16string_view valueName) {
  const auto found = valueIndex_.find(text::foldCase(valueName));
  return found == valueIndex_.end() ? nullptr : &*found->second;
}

void Key::setValue(std::u16string_view valueName, DWORD type, std::vector<BYTE> data) {
  std::u16string folded = text::foldCase(valueName);
  // Setting an existing value changes its type and data only; it keeps its place and the spelling
  // of its name.
  if (const auto found = valueIndex_.find(folded); found != valueIndex_.end()) {
    found->second->type = type;
    found->second->data = std::move(data);
    return;
  }
  values.push_back(Value{std::u16string(valueName), type, std::move(data)});
  try {
    valueIndex_.emplace(std::move(folded), std::prev(values.end()));
  } catch (...) {
    values.pop_back();  // a value the index cannot find would be set a second time
    throw;
  }
}

bool Key::removeValue(std::u16string_view valueName) {
  const auto found = valueIndex_.find(text::foldCase(valueName));
  if (found == valueIndex_.end()) return false;
  // The list entry goes first because its iterator is stored in the index entry erased next.
  values.erase(found->second);
  valueIndex_.erase(found);
  return true;
}

void Key::clearValues() {
  valueIndex_.clear();
  values.clear();
}

// A root has depth 0 and HKLM\A\B has depth 2. A deleted key counts as 0, since its parent pointer
// is cleared.
size_t Key::depth() const {
  size_t levels = 0;
  for (const Key* key = parent; key; key = key->parent) ++levels;
  return levels;
}

State::State() { reset(); }

// Replaces the roots with fresh ones. The handle table is kept, so handles to old keys report
// ERROR_KEY_DELETED instead of becoming unknown.
void State::reset() {
  for (auto& root : roots) {
    // The roots are still null when the constructor calls this.
    if (root) markDeleted(root);
    root = std::make_shared<Key>();
  }
  roots[int(Root::ClassesRoot)]->name = u"HKEY_CLASSES_ROOT";
  roots[int(Root::CurrentUser)]->name = u"HKEY_CURRENT_USER";
  roots[int(Root::LocalMachine)]->name = u"HKEY_LOCAL_MACHINE";
}

// Seeding must finish before the mutex is taken, because it locks the same mutex, which is not
// recursive. state_ is declared before lock_ and so is initialised first.
Locked::Locked() : state_((ensureSeeded(), theState())), lock_(state_.mutex) {}

LockedUnseeded::LockedUnseeded() : state_(theState()), lock_(state_.mutex) {}

// The components are views into the path, so the caller's text must outlive them. "A\B\" gives A
// and B, while two trailing backslashes leave an empty component and fail.
LSTATUS splitPath(std::u16string_view path, std::vector<std::u16string_view>& components) {
  components.clear();
  if (path.empty()) return ERROR_SUCCESS;
  if (path.front() == u'\\') return ERROR_BAD_PATHNAME;
  if (path.back() == u'\\') path.remove_suffix(1);
  size_t start = 0;
  while (true) {
    const size_t end = path.find(u'\\', start);
    const std::u16string_view component = path.substr(start, end == std::u16string_view::npos ? path.npos : end - start);
    if (component.empty()) return ERROR_BAD_PATHNAME;
    if (component.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    components.push_back(component);
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

// The predefined roots are recognised by value and never looked up in the handle table. key and
// access are set only on success.
LSTATUS resolve(State& state, HKEY handle, std::shared_ptr<Key>& key, REGSAM& access) {
  const auto value = reinterpret_cast<uintptr_t>(handle);
  if (handle == HKEY_CLASSES_ROOT || handle == HKEY_CURRENT_USER || handle == HKEY_LOCAL_MACHINE) {
    const int index = handle == HKEY_CLASSES_ROOT   ? int(Root::ClassesRoot)
                      : handle == HKEY_CURRENT_USER ? int(Root::CurrentUser)
                                                    : int(Root::LocalMachine);
    key = state.roots[index];
    access = KEY_ALL_ACCESS;
    return ERROR_SUCCESS;
  }
  const auto found = state.handles.find(value);
  if (found == state.handles.end()) return ERROR_INVALID_HANDLE;
  if (found->second.key->deleted) return ERROR_KEY_DELETED;
  key = found->second.key;
  access = found->second.access;
  return ERROR_SUCCESS;
}

HKEY addHandle(State& state, std::shared_ptr<Key> key, REGSAM access) {
  // The request for the maximum is settled at once as full access, so later checks find the actual
  // rights in the mask.
  if (access & MAXIMUM_ALLOWED) access |= KEY_ALL_ACCESS;
  uintptr_t value = state.nextHandle;
  while (state.handles.count(value)) value += 4;
  // Handles go up in steps of 4 from the starting value, 0x1000 then 0x1004, and the loop above
  // passes over any still in use.
  state.nextHandle = value + 4;
  state.handles.emplace(value, OpenKey{std::move(key), access});
  return reinterpret_cast<HKEY>(value);
}

std::shared_ptr<Key> findChild(const Key& parent, std::u16string_view name) {
  const auto found = parent.children.find(text::foldCase(name));
  return found == parent.children.end() ? nullptr : found->second;
}

// An empty path gives the starting key itself; the first missing component gives null.
std::shared_ptr<Key> walk(std::shared_ptr<Key> from, const std::vector<std::u16string_view>& components) {
  for (const auto& component : components) {
    if (!from) break;
    from = findChild(*from, component);
  }
  return from;
}

// Follows the part of the path that exists, then creates the rest. created is true if at least one
// key is new.
LSTATUS createPath(std::shared_ptr<Key> from, const std::vector<std::u16string_view>& components,
                   std::shared_ptr<Key>& result, bool& created) {
  created = false;
  size_t existing = 0;
  std::shared_ptr<Key> key = from;
  for (; existing < components.size(); ++existing) {
    std::shared_ptr<Key> child = findChild(*key, components[existing]);
    if (!child) break;
    key = std::move(child);
  }
  // Checked before anything is created, so a refused path leaves no partial branch. With 3 keys
  // missing below depth 510, 513 exceeds 512 and the call fails.
  if (existing < components.size() && key->depth() + (components.size() - existing) > kMaxDepth)
    return ERROR_INVALID_PARAMETER;
  for (size_t i = existing; i < components.size(); ++i) {
    auto child = std::make_shared<Key>();
    child->name = std::u16string(components[i]);
    child->parent = key.get();
    // The map key is folded for lookups, while the child's name keeps the spelling given here.
    key->children.emplace(text::foldCase(components[i]), child);
    key = std::move(child);
    created = true;
  }
  result = std::move(key);
  return ERROR_SUCCESS;
}

void removeTree(const std::shared_ptr<Key>& key) {
  // A root and an already deleted key have no parent, so the call does nothing for them.
  if (Key* parent = key->parent) {
    // The argument may be the very pointer stored in the parent's map, which the erase destroys;
    // the copy keeps the key alive for markDeleted.
    const std::shared_ptr<Key> keepAlive = key;
    parent->children.erase(text::foldCase(key->name));
    markDeleted(keepAlive);
  }
}

void clearKey(Key& key) {
  // Marked before the map is cleared, while the children are certain to exist, so that handles
  // still open on them see the deletion.
  for (auto& [folded, child] : key.children) markDeleted(child);
  key.children.clear();
  key.clearValues();
}

}  // namespace qern::platform::registry
