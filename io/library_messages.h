#pragma once

namespace quillo {

// While one of these lives, whatever the libraries under the program write straight to
// the error output (descriptor 2) is kept off it: a decoder's complaints about a damaged
// frame, a font library's under a memory limit. The program's own one-line report on
// the file says what matters. Held from one thread at a time; nested holds are fine.
class LibraryMessagesHeld {
 public:
  LibraryMessagesHeld();
  ~LibraryMessagesHeld();
  LibraryMessagesHeld(const LibraryMessagesHeld&) = delete;
  LibraryMessagesHeld& operator=(const LibraryMessagesHeld&) = delete;

 private:
  bool holding_ = false;
};

}  // namespace quillo
