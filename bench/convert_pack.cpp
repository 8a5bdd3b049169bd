// The whole pack of a recording in any format, for timing by hand against other tools:
//
//   convert_pack RECORDING [CHANNEL]
//
// runs the classic dialogue in the working folder on a stem "CONVERTED" whose .WAV is
// RECORDING read through the converting source (the mean of the channels, or CHANNEL),
// so CONVERTED.QLO is written there. The dialogue goes to standard output.
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "audio/converting_source.h"
#include "driver/program.h"
#include "io/file_system.h"

namespace {

class ConvertingFolder : public quillo::FileSystem {
 public:
  ConvertingFolder(std::string recording, std::int32_t channel)
      : recording_(std::move(recording)), channel_(channel) {}

  std::unique_ptr<quillo::ByteDevice> openExisting(const std::string& name) override {
    if (name != "CONVERTED.WAV") return disk_.openExisting(name);
    auto opened = quillo::ConvertingSource::open(recording_, {channel_});
    if (!opened.source) {
      std::cerr << "convert_pack: " << recording_ << ": " << opened.error.text << "\n";
      std::exit(2);
    }
    std::cerr << opened.source->conversionText() << "\n";
    return std::move(opened.source);
  }
  std::unique_ptr<quillo::ByteDevice> createNew(const std::string& name) override {
    return disk_.createNew(name);
  }

 private:
  quillo::PosixFileSystem disk_;
  std::string recording_;
  std::int32_t channel_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: convert_pack RECORDING [CHANNEL]\n";
    return 2;
  }
  ConvertingFolder folder(argv[1], argc > 2 ? std::atoi(argv[2]) : 0);
  std::istringstream replies("CONVERTED\n");
  return quillo::runProgram(replies, std::cout, std::cerr, folder);
}
