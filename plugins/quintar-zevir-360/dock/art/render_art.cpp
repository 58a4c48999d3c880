// Renders every SVG of a folder into a PNG of the same name and size (Qt's SVG image plug-in).
//   render_art <svg folder> <png folder>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

int main(int argc, char **argv)
{
  QGuiApplication app(argc, argv);
  if (argc < 3)
    return 2;
  QDir in(QString::fromLocal8Bit(argv[1]));
  QDir out(QString::fromLocal8Bit(argv[2]));
  for (const QString &name : in.entryList({"*.svg"}, QDir::Files)) {
    QImageReader reader(in.filePath(name));
    QImage image = reader.read();
    if (image.isNull())
      return 1;
    image.save(out.filePath(QFileInfo(name).completeBaseName() + ".png"));
  }
  return 0;
}
