#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "io/new_file.h"

namespace quillo {

// The ways a result on disk reaches its name, best first. Each is left for the next only
// where the file system answers that it cannot do it (no O_TMPFILE, no renameat2 flags,
// no hard links); so that every way can be tested on any disk, a caller may start the
// chain further down.
enum class PublishWay {
  // Made without a name (O_TMPFILE) and linked into place: nothing can be left behind,
  // not even by SIGKILL or a power cut.
  unnamedFile,
  // Made under a short hidden name in the target's folder and renamed into place with a
  // rename that refuses an existing name (renameat2 RENAME_NOREPLACE).
  noReplaceRename,
  // The same, linked into place with a hard link (which refuses one too), then unlinked.
  hardLink,
  // For file systems with neither (exFAT, FAT, some FUSE and network mounts): the name is
  // reserved as an empty file with O_CREAT|O_EXCL, and the hidden file is renamed over
  // that placeholder only while the name still holds that very file, empty.
  placeholder,
};

// Says a way in words, for tests and messages.
const char* publishWayName(PublishWay way);

// A result on disk: `target` relative to the working folder, of any length a path may
// have (the folder is opened first, and the file made relative to it, so a hidden
// temporary name adds nothing to the path's length). The new file gets the mode the
// umask gives any new file.
class DiskResult final : public NewFile {
 public:
  // A new result; null with `detail` set when none can be made in that folder.
  static std::unique_ptr<DiskResult> create(const std::string& target, ResultMode mode,
                                            PublishWay first, std::string& detail);
  ~DiskResult() override;
  DiskResult(const DiskResult&) = delete;
  DiskResult& operator=(const DiskResult&) = delete;

  std::unique_ptr<ByteDevice> writer() override;
  int descriptor() const override { return fd_; }
  std::int64_t size() const override;
  bool setModificationTime(std::int64_t seconds, std::uint32_t nanoseconds) override;
  PublishOutcome publish(std::string& detail) override;
  void discard() override;

  // The way the file was made, and after publish() the way it was named.
  PublishWay way() const { return way_; }

 private:
  DiskResult(int folder, std::string base, ResultMode mode);
  bool makeNamed(std::string& detail);
  PublishOutcome nameUnnamed(std::string& detail);
  PublishOutcome nameNamed(std::string& detail);
  PublishOutcome nameOverPlaceholder(std::string& detail);
  void dropTemporary();

  int folder_ = -1;      // the target's folder
  std::string base_;     // the target's name in it
  std::string display_;  // the target as the caller named it
  ResultMode mode_;
  PublishWay way_ = PublishWay::unnamedFile;
  int fd_ = -1;
  std::string temporary_;  // the hidden name, where the file has one
  int slot_ = -1;          // where the signal handler finds it
};

// From now on every signal that would end the program (INT, TERM, HUP, QUIT, ALRM, USR1,
// USR2, XCPU, XFSZ, VTALRM, PROF, PIPE, POLL, SYS, TRAP, ABRT, PWR, the real-time ones, and
// the faults outside sanitizer builds) first removes the hidden files of results being
// written, and then ends the program as the signal would. A signal that is ignored when
// this is called stays ignored.
void removeTemporaryOnSignals();

}  // namespace quillo
