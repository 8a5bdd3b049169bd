#pragma once

#include <filesystem>
#include <string>

namespace quillo::testing {

// A small file system of the kind USB sticks and SD cards carry, made in an image file
// and mounted for one test: exFAT through FUSE (mount.exfat-fuse on a loop device), or
// else FAT through the kernel (mount -o loop). Both have neither hard links nor, through
// FUSE, a rename that keeps an existing name. Unmounted and removed when it goes.
class ScratchDisk {
 public:
  ScratchDisk();
  ~ScratchDisk();
  ScratchDisk(const ScratchDisk&) = delete;
  ScratchDisk& operator=(const ScratchDisk&) = delete;

  // Empty when the disk is mounted; else why this machine cannot mount one.
  const std::string& unavailable() const { return unavailable_; }
  const std::filesystem::path& path() const { return mounted_; }
  // "exfat" or "vfat".
  const std::string& kind() const { return kind_; }

 private:
  std::filesystem::path work_;
  std::filesystem::path mounted_;
  std::string loop_;
  std::string kind_;
  std::string unavailable_;
};

}  // namespace quillo::testing
