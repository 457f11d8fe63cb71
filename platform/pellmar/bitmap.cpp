#include "pellmar/bitmap.h"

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
  QImageWriter writer(FromLocal(path), "bmp");
  if (!writer.write(image))
    throw EToolkitError("Cannot create file \"" + path + "\": " + writer.errorString().toStdString());
}

}  // namespace pellmar::platform
