// Program entry: the application object, the window, the event loop.

#include "Application.h"
#include "Unit1.h"

#include <QIcon>

int main(int argc, char** argv) {
    platform::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("SongTidy"));
    QGuiApplication::setDesktopFileName(QStringLiteral("songtidy"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/songtidy.png")));
    TForm1 form;
    form.show();
    return QApplication::exec();
}
