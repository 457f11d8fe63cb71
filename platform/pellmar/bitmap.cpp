#include "pellmar/bitmap.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "pellmar/error.h"

namespace pellmar::platform {

namespace {

QByteArray ReadFileBytes(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw EToolkitError("Cannot open file \"" + path + "\": " + std::strerror(errno));
  QByteArray bytes;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.append(chunk, static_cast<qsizetype>(n));
  if (std::ferror(file.get())) throw EToolkitError("Cannot read file \"" + path + "\": " + std::strerror(errno));
  return bytes;
}

}  // namespace

QImage LoadBitmap(const std::string& path) {
  // The bytes are read here: Qt takes file names as UTF-8 and cannot open a
  // name that is not.
  QByteArray bytes = ReadFileBytes(path);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "bmp");
  reader.setDecideFormatFromContent(false);
  QImage image = reader.read();
  if (image.isNull())
    throw EToolkitError("Cannot load bitmap \"" + path + "\": " + reader.errorString().toStdString());
  return image;
}

QImage CopyTo24Bit(const QImage& image) { return image.convertToFormat(QImage::Format_RGB888); }

void SaveBitmap(const QImage& image, const std::string& path) {
  // The bitmap writer ignores failed writes to a file, so it writes into
  // memory and the file is written here, every error checked.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "bmp");
  if (!writer.write(image))
    throw EToolkitError("Cannot save bitmap \"" + path + "\": " + writer.errorString().toStdString());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw EToolkitError("Cannot create file \"" + path + "\": " + std::strerror(errno));
  const bool written = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), file) ==
                       static_cast<size_t>(bytes.size());
  const int writeError = errno;
  if (std::fclose(file) != 0 || !written)
    throw EToolkitError("Cannot write file \"" + path + "\": " + std::strerror(written ? errno : writeError));
}

}  // namespace pellmar::platform
