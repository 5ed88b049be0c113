// Program entry: the application object, the window, the event loop.

#include "Application.h"
#include "Batches.h"
#include "Unit1.h"

#include <QIcon>

int main(int argc, char** argv) {
    core::KeepFreedMemory();
    platform::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("SongTidy"));
    QGuiApplication::setDesktopFileName(QStringLiteral("songtidy"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/songtidy.png")));
    TForm1 form;
    form.show();
    form.CheckJournal(); // a batch a killed program left half done is offered for undo
    // SongTidy [FILE|FOLDER]...: names as the system gave them (a GBK name stays GBK), after
    // Qt took its own options.
    QList<QByteArray> paths;
    for (int i = 1; i < argc; ++i)
        paths << QByteArray(argv[i]);
    if (!paths.isEmpty())
        form.AddPaths(paths);
    return QApplication::exec();
}
