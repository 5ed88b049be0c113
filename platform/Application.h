#pragma once

#include <QApplication>

namespace platform {

// The application object. Every event handler runs inside notify(), so an exception that
// escapes a handler is caught here, in one place, before it can cross Qt's event loop: its text
// is shown in a message box and the program goes on. Command handlers connected to signals are
// wrapped with Guarded() below, which reports the same way one level closer to the handler.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The program's error report: a message box with the error's text.
void ShowErrorReport(const QString& text);
// The report for the exception being handled (call inside a catch block).
void ReportCurrentException();

// A command handler wrapped for connecting to a signal: an error it raises ends the command and
// goes to the error report right there, so it never unwinds through Qt's own code.
template <class Handler>
auto Guarded(Handler handler) {
    return [handler]() {
        try {
            handler();
        } catch (...) {
            ReportCurrentException();
        }
    };
}

} // namespace platform
