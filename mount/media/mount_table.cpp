// SPDX-License-Identifier: MIT
#include "mount/media/mount_table.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <libmount/libmount.h>
#include <map>
#include <memory>

namespace media {

namespace {

// libmount is loaded the first time it is needed: every varnel command and
// the screen start without it (its loading, with libblkid's and
// libselinux's, costs each process a third of a millisecond), and only
// follow, and `disks` and the disk list where a media file exists, pay it.
struct LibMount {
#define VARNEL_MNT(name) decltype(&::name) name = nullptr;
#define VARNEL_MNT_ALL                                                                                        \
  VARNEL_MNT(mnt_new_table) VARNEL_MNT(mnt_unref_table) VARNEL_MNT(mnt_table_parse_file)                     \
  VARNEL_MNT(mnt_new_cache) VARNEL_MNT(mnt_unref_cache) VARNEL_MNT(mnt_new_iter) VARNEL_MNT(mnt_free_iter)   \
  VARNEL_MNT(mnt_table_next_fs) VARNEL_MNT(mnt_fs_get_target) VARNEL_MNT(mnt_fs_get_source)                  \
  VARNEL_MNT(mnt_fs_get_root) VARNEL_MNT(mnt_cache_find_tag_value) VARNEL_MNT(mnt_new_monitor)               \
  VARNEL_MNT(mnt_unref_monitor) VARNEL_MNT(mnt_monitor_enable_kernel) VARNEL_MNT(mnt_monitor_get_fd)         \
  VARNEL_MNT(mnt_monitor_next_change)
  VARNEL_MNT_ALL
#undef VARNEL_MNT
  std::string error;  // why it could not be loaded; empty once it is
};

const LibMount& libmount() {
  static const LibMount lib = [] {
    LibMount l;
    void* handle = ::dlopen("libmount.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      l.error = std::string("Unable to load libmount.so.1: ") + ::dlerror();
      return l;
    }
#define VARNEL_MNT(name)                                                                 \
  l.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                 \
  if (!l.name && l.error.empty()) l.error = "libmount.so.1 has no " + std::string(#name);
    VARNEL_MNT_ALL
#undef VARNEL_MNT
    return l;
  }();
  return lib;
}
#undef VARNEL_MNT_ALL

struct TableFree {
  void operator()(libmnt_table* t) const { libmount().mnt_unref_table(t); }
};
struct CacheFree {
  void operator()(libmnt_cache* c) const { libmount().mnt_unref_cache(c); }
};
struct IterFree {
  void operator()(libmnt_iter* i) const { libmount().mnt_free_iter(i); }
};

std::optional<std::string> real_path_of(const std::string& path) {
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

// udev names a link by the tag with unsafe bytes as \xHH.
std::string decoded_link_name(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      char* end = nullptr;
      const std::string hex = name.substr(i + 2, 2);
      const long v = std::strtol(hex.c_str(), &end, 16);
      if (end == hex.c_str() + 2) {
        out.push_back(static_cast<char>(v));
        i += 3;
        continue;
      }
    }
    out.push_back(name[i]);
  }
  return out;
}

// Device -> tag value, from udev's links (a device the program may not open).
std::map<std::string, std::string> udev_links(const char* dir) {
  std::map<std::string, std::string> out;
  DIR* d = ::opendir(dir);
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (const auto dev = real_path_of(std::string(dir) + "/" + e->d_name)) out.emplace(*dev, decoded_link_name(e->d_name));
  }
  ::closedir(d);
  return out;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool same_uuid(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

std::variant<MountTable, std::string> read_mount_table(bool with_tags) {
  const LibMount& lm = libmount();
  if (!lm.error.empty()) return lm.error;
  std::unique_ptr<libmnt_table, TableFree> table(lm.mnt_new_table());
  if (!table) return std::string("Unable to read the mount table: out of memory");
  // The kernel's own table of this namespace; no mtab, no fstab.
  if (const int rc = lm.mnt_table_parse_file(table.get(), "/proc/self/mountinfo"); rc != 0)
    return std::string("Unable to read the mount table /proc/self/mountinfo: ") + std::strerror(rc < 0 ? -rc : EINVAL);
  std::unique_ptr<libmnt_cache, CacheFree> cache(with_tags ? lm.mnt_new_cache() : nullptr);
  std::unique_ptr<libmnt_iter, IterFree> it(lm.mnt_new_iter(MNT_ITER_FORWARD));
  if (!it || (with_tags && !cache)) return std::string("Unable to read the mount table: out of memory");
  std::optional<std::map<std::string, std::string>> by_label, by_uuid;
  MountTable out;
  libmnt_fs* fs = nullptr;
  while (lm.mnt_table_next_fs(table.get(), it.get(), &fs) == 0) {
    MountedFs m;
    if (const char* t = lm.mnt_fs_get_target(fs)) m.target = t;
    if (const char* s = lm.mnt_fs_get_source(fs)) m.source = s;
    if (const char* r = lm.mnt_fs_get_root(fs)) m.root = r;
    if (with_tags && m.source.rfind("/dev/", 0) == 0) {
      // A new cache each time: a drive's device stays, its medium changes.
      if (const char* l = lm.mnt_cache_find_tag_value(cache.get(), m.source.c_str(), "LABEL")) m.label = l;
      if (const char* u = lm.mnt_cache_find_tag_value(cache.get(), m.source.c_str(), "UUID")) m.uuid = u;
      if (m.label.empty() && m.uuid.empty()) {
        if (!by_label) by_label = udev_links("/dev/disk/by-label");
        if (!by_uuid) by_uuid = udev_links("/dev/disk/by-uuid");
        const std::string dev = real_path_of(m.source).value_or(m.source);
        if (const auto l = by_label->find(dev); l != by_label->end()) m.label = l->second;
        if (const auto u = by_uuid->find(dev); u != by_uuid->end()) m.uuid = u->second;
      }
    }
    out.filesystems.push_back(std::move(m));
  }
  return out;
}

std::optional<std::string> where_mounted(const MountTable& table, const Medium& medium,
                                         const std::optional<std::string>& real_path) {
  if (medium.kind == Medium::Kind::path) {
    for (const MountedFs& m : table.filesystems)
      if (m.target == medium.value || (real_path && m.target == *real_path)) return m.target;
    return std::nullopt;
  }
  const MountedFs* found = nullptr;
  for (const MountedFs& m : table.filesystems) {
    const bool carries = medium.kind == Medium::Kind::label ? !m.label.empty() && m.label == medium.value
                                                            : !m.uuid.empty() && same_uuid(m.uuid, medium.value);
    if (!carries) continue;
    if (m.root == "/") return m.target;
    if (!found) found = &m;
  }
  if (found) return found->target;
  return std::nullopt;
}

std::optional<std::string> where_mounted_now(const MountTable& table, const Medium& medium) {
  return where_mounted(table, medium, medium.kind == Medium::Kind::path ? real_path_of(medium.value) : std::nullopt);
}

TableMonitor::~TableMonitor() {
  if (monitor_) libmount().mnt_unref_monitor(static_cast<libmnt_monitor*>(monitor_));
}

std::string TableMonitor::open() {
  const LibMount& lm = libmount();
  if (!lm.error.empty()) return lm.error;
  libmnt_monitor* mn = lm.mnt_new_monitor();
  if (!mn) return "Unable to watch the mount table: out of memory";
  monitor_ = mn;
  if (const int rc = lm.mnt_monitor_enable_kernel(mn, 1); rc < 0)
    return std::string("Unable to watch the mount table: ") + std::strerror(-rc);
  fd_ = lm.mnt_monitor_get_fd(mn);
  if (fd_ < 0) return std::string("Unable to watch the mount table: ") + std::strerror(-fd_);
  return {};
}

bool TableMonitor::drain() {
  bool any = false;
  while (libmount().mnt_monitor_next_change(static_cast<libmnt_monitor*>(monitor_), nullptr, nullptr) == 0) any = true;
  return any;
}

}  // namespace media
