#include "pellmar/bitmap.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include "pellmar/error.h"

namespace pellmar::platform {

namespace {

QString FromLocal(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

}  // namespace

QImage LoadBitmap(const std::string& path) {
  QImageReader reader(FromLocal(path), "bmp");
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
  QFile file(FromLocal(path));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
    throw EToolkitError("Cannot write file \"" + path + "\": " + file.errorString().toStdString());
  file.close();
  if (file.error() != QFileDevice::NoError)
    throw EToolkitError("Cannot write file \"" + path + "\": " + file.errorString().toStdString());
}

}  // namespace pellmar::platform
