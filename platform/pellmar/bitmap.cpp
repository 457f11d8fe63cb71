#include "pellmar/bitmap.h"

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "bmp.h"
#include "memory_left.h"
#include "pellmar/error.h"

namespace pellmar::platform {
namespace {

// Bytes of a width x height image whose rows of bytesPerPixel bytes a pixel
// start on 4-byte boundaries, as the toolkit's images keep them.
uint64_t ImageBytes(int width, int height, uint64_t bytesPerPixel) {
  return (bytesPerPixel * static_cast<uint64_t>(width) + 3) / 4 * 4 * static_cast<uint64_t>(height);
}

}  // namespace

// The codec's own bitmap files: a file cut short is refused rather than
// filled with black, and no allocation limit stands in the way of a large one.
QImage LoadBitmap(const std::string& path) {
  // A small damaged run-length file can declare an image of many gigabytes:
  // it is refused before its indices or pixels are held, not once the
  // machine runs out.
  try {
    const tuvik::BitmapReader file(path, [](const tuvik::BitmapInfo& info) {
      const uint64_t indices = info.rle8 ? static_cast<uint64_t>(info.width) * static_cast<uint64_t>(info.height) : 0;
      tuvik::RequireMemory(ImageBytes(info.width, info.height, static_cast<uint64_t>(info.bits / 8)) + indices);
    });
    const tuvik::BitmapInfo& info = file.Info();
    const bool indexed = info.bits == 8;
    QImage image(info.width, info.height, indexed ? QImage::Format_Indexed8 : QImage::Format_RGB888);
    if (image.isNull()) throw EToolkitError("Not enough memory to load bitmap \"" + path + "\"");
    if (indexed) {
      // Indices past the palette are black, as the codec takes them.
      QList<QRgb> table(256, qRgb(0, 0, 0));
      for (size_t i = 0; i < info.palette.size(); ++i)
        table[static_cast<qsizetype>(i)] = qRgb(info.palette[i][0], info.palette[i][1], info.palette[i][2]);
      image.setColorTable(table);
    }
    for (int y = 0; y < info.height; ++y) {
      uchar* line = image.scanLine(y);
      file.ReadRow(y, 0, info.width, line);
      if (!indexed)
        for (int x = 0; x < info.width; ++x) std::swap(line[3 * x], line[3 * x + 2]);  // blue-green-red to RGB
    }
    return image;
  } catch (const tuvik::BitmapError& e) {
    throw EToolkitError(std::string("Cannot load bitmap: ") + e.what());
  } catch (const std::bad_alloc&) {
    throw EToolkitError("Not enough memory to load bitmap \"" + path + "\"");
  }
}

QImage CopyTo24Bit(const QImage& image) {
  const char* const noMemory = "Not enough memory for a 24-bit copy of the bitmap";
  if (ImageBytes(image.width(), image.height(), 3) > tuvik::MemoryLeft()) throw EToolkitError(noMemory);
  QImage copy = image.convertToFormat(QImage::Format_RGB888);
  if (copy.isNull() && !image.isNull()) throw EToolkitError(noMemory);
  return copy;
}

void SaveBitmap(const QImage& image, const std::string& path) {
  const QImage rgb = image.format() == QImage::Format_RGB888 ? image : CopyTo24Bit(image);
  try {
    tuvik::BitmapWriter file(path, path, rgb.width(), rgb.height(), 24);
    std::vector<uint8_t> row(3 * static_cast<size_t>(rgb.width()));
    for (int y = 0; y < rgb.height(); ++y) {
      const uchar* line = rgb.constScanLine(y);
      for (size_t x = 0; x < static_cast<size_t>(rgb.width()); ++x) {
        row[3 * x] = line[3 * x + 2];
        row[3 * x + 1] = line[3 * x + 1];
        row[3 * x + 2] = line[3 * x];
      }
      file.Write(y, 0, rgb.width(), 1, row.data(), row.size());
    }
    file.Close();
  } catch (const tuvik::BitmapError& e) {
    throw EToolkitError(std::string("Cannot save bitmap: ") + e.what());
  }
}

}  // namespace pellmar::platform
