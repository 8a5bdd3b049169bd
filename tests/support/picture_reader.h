/*
 * Loads a PNG through cairo and hands back single pixels as red, green and blue, each 0 to 255.
 * The surface lives as long as its Decoded object. Check ok() first: neither the sizes nor at()
 * look at the status.
 */
#pragma once

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace quillo::testing {

struct Rgb {
  int r, g, b;
  double luminance() const { return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0; }
};

// A PNG decoded by cairo, read back as a person would look at it: pixel by pixel.
class Decoded {
 public:
  explicit Decoded(const std::filesystem::path& path)
      : surface_(cairo_image_surface_create_from_png(path.c_str()), &cairo_surface_destroy) {}
  bool ok() const { return cairo_surface_status(surface_.get()) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(surface_.get()); }
  int height() const { return cairo_image_surface_get_height(surface_.get()); }
  Rgb at(int x, int y) const {
    const unsigned char* row =
        cairo_image_surface_get_data(surface_.get()) +
        static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface_.get());
    // A pixel is read as one native-endian 32-bit word, red above green above blue: 0xFF336699
    // gives 51, 102, 153.
    const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
    return Rgb{static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF),
               static_cast<int>(p & 0xFF)};
  }

 private:
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface_;
};

}  // namespace quillo::testing
