/*
 * Formats an image file under /tmp and mounts it through shell commands, trying exFAT first and
 * FAT second. A constructor that cannot mount leaves the reason in unavailable_ and mounted_
 * empty. The destructor uses mounted_, loop_ and work_ to know what to undo.
 */
#include "tests/support/scratch_disk.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace quillo::testing {

namespace fs = std::filesystem;

namespace {

// Runs a shell command quietly: true when it exits 0; its first output line goes to
// `line`.
bool run(const std::string& command, std::string* line = nullptr) {
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return false;
  std::array<char, 512> buffer{};
  std::string first;
  bool got = false;
  // Reads to the end though only the first line is kept, so that the command does not fail by
  // writing into a closed pipe.
  while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe)) {
    if (!got) first = buffer.data();
    got = true;
  }
  const int status = ::pclose(pipe);
  while (!first.empty() && (first.back() == '\n' || first.back() == '\r')) first.pop_back();
  if (line) *line = first;
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool have(const std::string& program) { return run("command -v " + program + " >/dev/null"); }

}  // namespace

ScratchDisk::ScratchDisk() {
  if (::geteuid() != 0) {
    unavailable_ = "mounting an image needs root";
    return;
  }
  std::random_device seed;
  work_ = fs::path("/tmp") / ("quillo-disk-" + std::to_string(seed()));
  std::error_code failed;
  fs::create_directory(work_, failed);
  fs::create_directory(work_ / "mnt", failed);
  // One check covers both folders: without the outer one, making the inner one fails too.
  if (failed) {
    unavailable_ = "no folder for the image: " + failed.message();
    return;
  }
  const fs::path image = work_ / "disk.img";
  const std::string quotedImage = "'" + image.string() + "'";
  const std::string quotedMount = "'" + (work_ / "mnt").string() + "'";
  if (!run("truncate -s 64M " + quotedImage)) {
    unavailable_ = "cannot make an image file";
    return;
  }
  std::string why;
  if (have("mkfs.exfat") && have("mount.exfat-fuse") && have("losetup") &&
      fs::exists("/dev/fuse")) {
    if (run("mkfs.exfat " + quotedImage + " >/dev/null") &&
        run("losetup -f --show " + quotedImage, &loop_) && !loop_.empty()) {
      if (run("mount.exfat-fuse '" + loop_ + "' " + quotedMount + " >/dev/null")) {
        mounted_ = work_ / "mnt";
        kind_ = "exfat";
        return;
      }
      run("losetup -d '" + loop_ + "'");
      // The device is given back before the FAT attempt uses the same image, and clearing the name
      // keeps the destructor from detaching it twice.
      loop_.clear();
    }
    why = "mount.exfat-fuse could not mount an exFAT image (no loop device or no FUSE?)";
  } else {
    why = "exfatprogs, exfat-fuse and losetup are not all installed";
  }
  if (have("mkfs.vfat")) {
    // Here mount sets up the loop device itself and umount frees it, so loop_ stays empty.
    if (run("mkfs.vfat " + quotedImage + " >/dev/null") &&
        run("mount -o loop " + quotedImage + " " + quotedMount)) {
      mounted_ = work_ / "mnt";
      kind_ = "vfat";
      return;
    }
    why += "; mount -o loop could not mount a FAT image (no vfat in this kernel?)";
  } else {
    why += "; dosfstools is not installed";
  }
  unavailable_ = why;
}

ScratchDisk::~ScratchDisk() {
  // Up to 50 tries a tenth of a second apart, about five seconds besides the commands. Unmounting
  // comes before detaching the device that the mount uses.
  if (!mounted_.empty()) {
    // FUSE may still hold the mount for a moment after its last file closed.
    for (int attempt = 0; attempt < 50 && !run("umount '" + mounted_.string() + "'"); ++attempt) {
      ::usleep(100'000);
    }
  }
  if (!loop_.empty()) run("losetup -d '" + loop_ + "'");
  std::error_code ignored;
  if (!work_.empty()) {
    // Removed name by name, not recursively: if the disk were still mounted, removing mnt would
    // fail and leave its contents alone.
    fs::remove(work_ / "disk.img", ignored);
    fs::remove(work_ / "mnt", ignored);
    fs::remove(work_, ignored);
  }
}

}  // namespace quillo::testing
