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
    form.CheckJournal(); // a batch a killed program left half done is offered for undo
    return QApplication::exec();
}
