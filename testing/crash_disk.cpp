// SPDX-License-Identifier: MIT
#include "testing/crash_disk.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/temp_dir.h"

namespace testing_support {
namespace {

constexpr std::uint64_t page = 4096;

// Device and inode identify a file whatever it is called, so its recorded content stays with it
// through a rename and can be found from an open descriptor.
std::pair<std::uint64_t, std::uint64_t> key_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Returns bare names, not paths. lstat does not follow links, so a symbolic link is left out even
// when it points to a regular file.
std::vector<std::string> regular_files(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) throw std::runtime_error("cannot list " + dir);
  while (dirent* e = ::readdir(d)) {
    struct stat st;
    const std::string path = dir + "/" + e->d_name;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  return names;
}

}  // namespace

// Records the present names and contents as the synced state, and only then installs the hook. The
// hook holds `this`, so the object must stay in place while it is watching.
CrashDisk::CrashDisk(const std::vector<std::string>& dirs, std::map<std::string, std::size_t> record_sizes)
    : record_sizes_(std::move(record_sizes)) {
  for (const std::string& path : dirs) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("no directory " + path);
    Dir& d = dirs_[key_of(st)];
    d.path = path;
    for (const std::string& name : regular_files(path)) {
      struct stat fs;
      if (::stat((path + "/" + name).c_str(), &fs) != 0) continue;
      d.synced[name] = key_of(fs);
      Node& n = nodes_[key_of(fs)];
      n.synced = read_bytes(path + "/" + name);
      // The record size is looked up by name but kept with the node, so it stays the same when the
      // file is renamed.
      if (const auto r = record_sizes_.find(name); r != record_sizes_.end()) n.record_size = r->second;
    }
  }
  bbs::set_change_hook([this](const bbs::FileChange& c) { seen(c); });
}

// The hook points into this object and must not outlive it.
CrashDisk::~CrashDisk() { bbs::set_change_hook({}); }

void CrashDisk::stop_watching() {
  watching_ = false;
  bbs::set_change_hook({});
}

// Splits `name` at its last slash, resolves the directory part against `dir_fd` and finds it by
// device and inode, so any spelling of the path will do. "a/b/FILES.RA" gives "a/b" and
// "FILES.RA". `base` is filled in even when the directory is not watched and the result is null.
CrashDisk::Dir* CrashDisk::dir_of(int dir_fd, const std::string& name, std::string* base) {
  struct stat st;
  std::string dir = ".";
  *base = name;
  if (const std::size_t slash = name.rfind('/'); slash != std::string::npos) {
    // With the only slash at the front, as in "/x", the part before it would be empty, so the root
    // is named outright.
    dir = slash == 0 ? "/" : name.substr(0, slash);
    *base = name.substr(slash + 1);
  }
  if (::fstatat(dir_fd, dir.c_str(), &st, 0) != 0) return nullptr;
  const auto d = dirs_.find(key_of(st));
  return d == dirs_.end() ? nullptr : &d->second;
}

// Counts each change before looking at what it is, so the numbering does not depend on which
// directories are watched.
void CrashDisk::seen(const bbs::FileChange& c) {
  if (!watching_) return;
  ++changes_;
  // Thrown before anything is recorded, so stop_at(3) leaves two changes counted as made. The test
  // is for equality, so changes made later, during clean-up for instance, pass and are recorded
  // unless watching is stopped.
  if (stop_at_ != 0 && changes_ == stop_at_) throw Crash{};
  using bbs::FileOp;
  struct stat st;
  std::string base;
  switch (c.op) {
    case FileOp::write: {
      if (::fstat(c.fd, &st) != 0) return;
      const auto n = nodes_.find(key_of(st));
      if (n == nodes_.end()) return;
      if (c.truncate) {
        // For a truncation the offset is the new length and there are no bytes.
        n->second.pending.push_back(Piece{c.offset, {}, true});
        return;
      }
      // Cut at pages and records: a power cut may keep any of them alone.
      const std::uint64_t end = c.offset + c.bytes.size();
      const std::uint64_t rec = n->second.record_size;
      for (std::uint64_t at = c.offset; at < end;) {
        // Ends the piece at the next page, the next record or the end of the write, whichever
        // comes first. With records of 168, a write of 200 bytes at 4000 is cut at 4032 (24 * 168)
        // and at 4096 (the page), giving pieces of 32, 64 and 104 bytes.
        std::uint64_t next = std::min(end, (at / page + 1) * page);
        // A size of 0 means the file has no records; the test also keeps the division from
        // failing.
        if (rec != 0) next = std::min(next, (at / rec + 1) * rec);
        const auto* p = c.bytes.data() + (at - c.offset);
        n->second.pending.push_back(Piece{at, std::vector<std::uint8_t>(p, p + (next - at)), false});
        at = next;
      }
      return;
    }
    case FileOp::sync: {
      if (::fstat(c.fd, &st) != 0) return;
      const auto n = nodes_.find(key_of(st));
      if (n == nodes_.end()) return;
      // Applied in the order they were made, because a later piece may overwrite or cut off an
      // earlier one. Syncing a file settles its content only; its name stays pending until the
      // directory is synced.
      for (const Piece& p : n->second.pending) apply(n->second.synced, p);
      n->second.pending.clear();
      return;
    }
    case FileOp::sync_dir: {
      if (::fstat(c.fd, &st) != 0) return;
      const auto d = dirs_.find(key_of(st));
      if (d == dirs_.end()) return;
      // Order counts here too: a file may be created under one name and then renamed to another.
      for (const DirOp& op : d->second.pending) {
        switch (op.kind) {
          case DirOp::Kind::create: d->second.synced[op.name] = op.node; break;
          case DirOp::Kind::rename:
            d->second.synced.erase(op.name);
            // Takes over the target name even if another file held it, as a rename does.
            d->second.synced[op.to] = op.node;
            break;
          case DirOp::Kind::remove: d->second.synced.erase(op.name); break;
        }
      }
      d->second.pending.clear();
      return;
    }
    case FileOp::open: {  // a file just created
      Dir* d = dir_of(c.dir_fd, c.name, &base);
      if (!d || ::fstat(c.fd, &st) != 0) return;
      Node& n = nodes_[key_of(st)];
      // An inode number can be used again after a file is removed, so whatever was known under
      // this key is dropped and the new file starts empty.
      n = Node{};
      if (const auto r = record_sizes_.find(base); r != record_sizes_.end()) n.record_size = r->second;
      d->pending.push_back(DirOp{DirOp::Kind::create, base, "", key_of(st)});
      return;
    }
    case FileOp::rename: {
      Dir* d = dir_of(c.dir_fd, c.name, &base);
      std::string to;
      Dir* t = dir_of(c.to_dir_fd, c.to_name, &to);
      // Only a rename within a single watched directory is recorded.
      if (!d || d != t) return;
      const std::string from_path = d->path + "/" + base;
      // The file is looked up under its old name, which it still has when the change is announced.
      if (::lstat(from_path.c_str(), &st) != 0) return;
      d->pending.push_back(DirOp{DirOp::Kind::rename, base, to, key_of(st)});
      return;
    }
    case FileOp::remove: {
      Dir* d = dir_of(c.dir_fd, c.name, &base);
      if (!d) return;
      // Only the name is marked as going. The content stays in nodes_, so if the removal is lost
      // in the cut, the file comes back whole.
      d->pending.push_back(DirOp{DirOp::Kind::remove, base, "", {}});
      return;
    }
    default: return;
  }
}

void CrashDisk::apply(std::vector<std::uint8_t>& content, const Piece& p) {
  if (p.truncate) {
    content.resize(p.offset);
    return;
  }
  // A piece can land past the end when an earlier one was lost; the gap is filled with zeros. Ten
  // bytes and a piece of four at offset 12 give 16 bytes, with 10 and 11 zero.
  if (content.size() < p.offset + p.bytes.size()) content.resize(p.offset + p.bytes.size(), 0);
  std::copy(p.bytes.begin(), p.bytes.end(), content.begin() + static_cast<std::ptrdiff_t>(p.offset));
}

// Counts file pieces first and directory changes after them, the order in which power_cut reads
// `kept`. The two must stay in step.
std::size_t CrashDisk::pending() const {
  std::size_t n = 0;
  for (const auto& [k, node] : nodes_) n += node.pending.size();
  for (const auto& [k, dir] : dirs_) n += dir.pending.size();
  return n;
}

// Works out contents and names on copies of the synced state, so the record itself is unchanged
// and many different cuts can be laid out one after another.
void CrashDisk::power_cut(const std::vector<bool>& kept) const {
  std::size_t unit = 0;
  // Uses up one entry per call, so it must be called exactly once for each pending piece. Pieces
  // beyond the end of `kept` count as lost.
  auto keep = [&] { return unit < kept.size() && kept[unit++]; };
  std::map<Key, std::vector<std::uint8_t>> contents;
  for (const auto& [k, node] : nodes_) {
    std::vector<std::uint8_t> c = node.synced;
    for (const Piece& p : node.pending)
      if (keep()) apply(c, p);
    contents[k] = std::move(c);
  }
  // Names are settled apart from contents, so a rename may survive while the data of the file does
  // not. The new name then leads to an old, partial or empty file.
  for (const auto& [k, dir] : dirs_) {
    std::map<std::string, Key> names = dir.synced;
    for (const DirOp& op : dir.pending) {
      if (!keep()) continue;
      switch (op.kind) {
        case DirOp::Kind::create: names[op.name] = op.node; break;
        case DirOp::Kind::rename:
          names.erase(op.name);
          names[op.to] = op.node;
          break;
        case DirOp::Kind::remove: names.erase(op.name); break;
      }
    }
    // Files left in the directory whose names did not survive are deleted before the surviving
    // ones are written.
    for (const std::string& name : regular_files(dir.path))
      if (!names.count(name)) ::unlink((dir.path + "/" + name).c_str());
    for (const auto& [name, node] : names) {
      // A name whose content was not recorded becomes an empty file.
      const auto c = contents.find(node);
      write_bytes(dir.path + "/" + name, c == contents.end() ? std::vector<std::uint8_t>{} : c->second);
    }
  }
}

}  // namespace testing_support
