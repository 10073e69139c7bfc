// SPDX-License-Identifier: MIT
#include "bbs/replace_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bbs/file_io.h"

namespace bbs {

Dir& Dir::operator=(Dir&& o) noexcept {
  if (this != &o) {
    reset();
    fd_ = o.fd_;
    owned_ = o.owned_;
    o.owned_ = false;
  }
  return *this;
}

void Dir::reset() {
  if (owned_) ::close(fd_);
  owned_ = false;
}

namespace {

constexpr int max_link_hops = 40;

// The file a replace changes: the one named, or what its symlinks lead to.
struct Target {
  Dir dir;
  std::string name;
  bool exists = false;
  struct stat st {};
};

Status find_target(int dir_fd, const std::string& name, const std::string& shown, Target* t) {
  auto fail = [&](Errno e) { return Status(failure(Failure::Kind::open, shown, e)); };
  t->dir = Dir(dir_fd, false);
  t->name = name;
  for (int hop = 0; hop < max_link_hops; ++hop) {
    if (::fstatat(t->dir.fd(), t->name.c_str(), &t->st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return fail(errno);
      t->exists = false;  // a first save, or a dangling link's target
      return {};
    }
    if (!S_ISLNK(t->st.st_mode)) {
      t->exists = true;
      return {};
    }
    std::string link;
    if (Errno e = read_link_at(t->dir.fd(), t->name, &link)) return fail(e);
    const std::size_t slash = link.rfind('/');
    if (slash != std::string::npos) {
      const std::string dir = slash == 0 ? "/" : link.substr(0, slash);
      const int fd = ::openat(t->dir.fd(), dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return fail(errno);
      t->dir = Dir(fd, true);
      link = link.substr(slash + 1);
    }
    if (link.empty()) return fail(EISDIR);
    t->name = link;
  }
  return fail(ELOOP);
}

// The file rewritten in place: every name of the file keeps seeing it.
// Whole or not at all, as far as the device lets the old bytes go back:
// the old contents are kept whole, so that a failure at any step, the
// final sync included, can give them all back at their old length.
// The errno of the first failed operation, 0 for success.
Errno write_over(const Target& t, std::span<const std::uint8_t> now) {
  File f;
  if (Errno e = f.open_at(t.dir.fd(), t.name, File::Mode::read_write)) return e;
  std::uint64_t old_size = 0;
  if (Errno e = f.size(&old_size)) return e;
  std::vector<std::uint8_t> was(static_cast<std::size_t>(old_size));
  std::size_t got = 0;
  if (Errno e = f.read(was.data(), was.size(), &got)) return e;
  if (got != was.size()) return EIO;
  std::size_t written = 0;
  bool cut = false;
  Errno e = now.empty() ? 0 : f.write_at(0, now.data(), now.size(), &written);
  if (e == 0 && now.size() < old_size) {
    e = f.truncate(now.size());
    cut = e == 0;
  }
  if (e == 0) e = f.sync();
  if (e != 0) {
    // Putting back what went out, and the old length; the first error is
    // the one reported, whatever the putting back meets.
    const std::size_t changed = cut ? was.size() : std::min(written, was.size());
    if (changed > 0) (void)f.write_at(0, was.data(), changed);
    if (written > was.size()) (void)f.truncate(old_size);
    if (changed > 0 || written > was.size()) (void)f.sync();
    (void)f.close();
    return e;
  }
  return f.close();
}

}  // namespace

Status replace_file(int dir_fd, const std::string& name, std::span<const std::uint8_t> out,
                    const std::string& shown) {
  auto fail = [&](Failure::Kind kind, Errno e) { return Status(failure(kind, shown, e)); };
  auto in_place = [&](const Target& t) {
    if (Errno w = write_over(t, out)) return fail(Failure::Kind::write, w);
    return Status();
  };
  Target t;
  if (Status s = find_target(dir_fd, name, shown, &t); s.failed()) return s;
  const int dir = t.dir.fd();
  if (t.exists) {
    if (!S_ISREG(t.st.st_mode)) return fail(Failure::Kind::open, S_ISDIR(t.st.st_mode) ? EISDIR : EINVAL);
    // Replacing by rename would get past a file that may not be written.
    if (::faccessat(dir, t.name.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS))
      return fail(Failure::Kind::open, errno);
    // A rename would leave the other names with the old file.
    if (t.st.st_nlink > 1) return in_place(t);
  }
  const unsigned mode = t.exists ? (t.st.st_mode & 07777) : 0644;

  File tmp;
  std::string tmp_name;
  Errno e = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp_name = t.name + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
    e = tmp.open_at(dir, tmp_name, File::Mode::create_exclusive, mode);
    if (e != EEXIST) break;
  }
  if (e) {
    // The directory takes no new file but the file itself may be written.
    if (t.exists && (e == EACCES || e == EPERM)) return in_place(t);
    return fail(Failure::Kind::open, e);
  }
  auto drop_tmp = [&] {
    // Clean-up after the failure being reported; its own failures add nothing.
    (void)tmp.close();
    (void)remove_file_at(dir, tmp_name);
  };
  auto abandon = [&](Failure::Kind kind, Errno err) {
    drop_tmp();
    return fail(kind, err);
  };
  if (t.exists) {
    // The new file is the old one's: same owner, group and mode (the umask
    // took bits from the mode at creation).
    struct stat made;
    if (::fstat(tmp.fd(), &made) != 0) return abandon(Failure::Kind::write, errno);
    if (made.st_uid != t.st.st_uid || made.st_gid != t.st.st_gid) {
      if ((e = tmp.set_owner(t.st.st_uid, t.st.st_gid))) {
        if (e != EPERM && e != EINVAL) return abandon(Failure::Kind::write, e);
        // Not ours to give away: keep the file, and so its owner.
        drop_tmp();
        return in_place(t);
      }
    }
    if ((e = tmp.set_mode(mode))) return abandon(Failure::Kind::write, e);
  }
  if (!out.empty())
    if ((e = tmp.write(out.data(), out.size()))) return abandon(Failure::Kind::write, e);
  if ((e = tmp.sync())) return abandon(Failure::Kind::write, e);
  if ((e = tmp.close())) return abandon(Failure::Kind::write, e);
  if ((e = rename_file_at(dir, tmp_name, dir, t.name))) return abandon(Failure::Kind::replace, e);
  if ((e = sync_dir(dir))) return fail(Failure::Kind::write, e);
  return Status();
}

Errno follow_links(int dir_fd, const std::string& name, Dir* dir, std::string* target, bool* exists) {
  Target t;
  if (Status s = find_target(dir_fd, name, name, &t); s.failed()) return s->error ? s->error : EIO;
  const int fd = ::openat(t.dir.fd(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  *dir = Dir(fd, true);
  *target = t.name;
  *exists = t.exists;
  return 0;
}

Errno open_target_dir(int dir_fd, const std::string& name, int* fd) {
  Target t;
  if (Status s = find_target(dir_fd, name, name, &t); s.failed()) return s->error ? s->error : EIO;
  // The hops' directories are O_PATH; flock needs a real opening.
  const int opened = ::openat(t.dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) return errno;
  *fd = opened;
  return 0;
}

}  // namespace bbs
