/*
 * Turns exceptions that escape Qt event handlers into a modal error box. notify() catches them,
 * and the two report functions find the text and show it.
 */
#include "Application.h"

#include <QMessageBox>
#include <exception>

namespace platform {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportCurrentException();
    }
    return false;
}

void ReportCurrentException() {
    try {
        // Rethrows the exception being handled to sort it by type; with none in flight, this would
        // end the program.
        throw;
    } catch (const std::exception& e) {
        ShowErrorReport(QString::fromStdString(e.what()));
    } catch (...) {
        ShowErrorReport(QStringLiteral("Unknown error"));
    }
}

void ShowErrorReport(const QString& text) {
    QMessageBox box(QMessageBox::Critical,
                    QCoreApplication::translate("platform", "青柚MP3批量更名"), text,
                    QMessageBox::Ok, QApplication::activeWindow());
    // Blocks in a nested event loop until the box is closed, so other events still pass through
    // notify() meanwhile.
    box.exec();
}

} // namespace platform
