// SPDX-License-Identifier: MIT
// varlist on a large configuration against the least the job needs: a
// process that reads FGROUPS.RA and FILES.RA once and exits.
//   varlist-bench [--config DIR] [--runs N] [--varlist PATH]
// Without --config the large configuration is written to a temporary
// directory first.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bbs/file_io.h"
#include "bbs/paths.h"
#include "bench/large_config.h"
#include "bench/process_timer.h"

namespace {

// The reference: every byte of both files read once through one buffer,
// nothing else done.
int read_both_files(const std::string& dir) {
  std::vector<char> buffer(64 * 1024);
  std::size_t total = 0;
  for (const std::string& path : {bbs::group_file_path(dir), bbs::area_file_path(dir)}) {
    bbs::File f;
    bbs::Errno e = f.open(path, bbs::File::Mode::read);
    for (std::size_t got = buffer.size(); e == 0 && got == buffer.size(); total += got)
      e = f.read(buffer.data(), buffer.size(), &got);
    if (e == 0) e = f.close();
    if (e != 0) {
      std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), bbs::describe_errno(e).c_str());
      return 1;
    }
  }
  return total > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string config, varlist = VARLIST_PATH;
  int runs = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--read-files") return read_both_files(argv[i + 1]);
    if (opt == "--config") config = argv[i + 1];
    else if (opt == "--runs") runs = std::atoi(argv[i + 1]);
    else if (opt == "--varlist") varlist = argv[i + 1];
  }
  if (runs < 1) runs = 1;
  try {
    std::filesystem::path temp;
    if (config.empty()) {
      temp = std::filesystem::temp_directory_path() / ("varlist-bench-" + std::to_string(::getpid()));
      std::filesystem::create_directory(temp);
      config = temp.string();
      bench::write_large_config(config);
    }
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();

    bench::Command listing{{varlist}, {"RA=" + config, "LC_ALL=C.UTF-8"}};
    bench::Command reading{{self, "--read-files", config}, {"LC_ALL=C.UTF-8"}};

    // One listing kept, to show that it is the whole job.
    const std::string kept =
        (std::filesystem::temp_directory_path() / ("varlist-bench-" + std::to_string(::getpid()) + ".out")).string();
    bench::Command check = listing;
    check.stdout_path = kept;
    bench::time_process(check);
    struct stat st {};
    ::stat(kept.c_str(), &st);
    std::fprintf(stderr, "varlist wrote %lld bytes\n", static_cast<long long>(st.st_size));
    std::filesystem::remove(kept);

    const auto medians = bench::median_seconds({listing, reading}, runs);
    bench::print_measure("varlist.listing", medians[0], "s");
    bench::print_measure("varlist.read_both_files", medians[1], "s");
    if (!temp.empty()) std::filesystem::remove_all(temp);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "varlist-bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
