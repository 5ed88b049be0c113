#pragma once

#include <QString>
#include <QUrl>

class QWidget;

namespace platform {

// What the desktop does with files and addresses, behind one seam so tests can record it.
class Shell {
public:
    virtual ~Shell() = default;
    // Opens a file, folder, web or mail address with the desktop's default handler.
    virtual void Open(const QUrl& url);
    // Asks the desktop's file manager for the properties of a file or folder (a file address);
    // false when no file manager answers.
    virtual bool ShowFileProperties(const QUrl& file, QWidget* owner);
};

} // namespace platform
