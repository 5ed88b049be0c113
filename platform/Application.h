#pragma once

#include <QApplication>

namespace platform {

// The application object. Every event handler runs inside notify(), so an exception that
// escapes a handler is caught here, in one place, before it can cross Qt's event loop: its text
// is shown in a message box and the program goes on.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The program's error report: a message box with the error's text.
void ShowErrorReport(const QString& text);

} // namespace platform
