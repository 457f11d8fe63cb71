// Bitmaps: loading one, copying it into a 24-bit bitmap of its size, saving.
#pragma once

#include <QImage>
#include <string>

namespace pellmar::platform {

// Loads an 8-bit or 24-bit bitmap file; raises EToolkitError when it cannot be
// read or is cut short.
QImage LoadBitmap(const std::string& path);
// A 24-bit bitmap of image's size holding its pixels.
QImage CopyTo24Bit(const QImage& image);
// Saves a bitmap as an uncompressed 24-bit .bmp file; raises EToolkitError
// when the file cannot be written.
void SaveBitmap(const QImage& image, const std::string& path);

}  // namespace pellmar::platform
