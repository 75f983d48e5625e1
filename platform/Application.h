#pragma once
// The application object of both programs. An exception that escapes an event handler
// is shown in the platform's error box, titled with the application's title, and the
// program goes on, as the class library did; an exception of another kind than
// std::exception shows an empty message. A program that cannot open the display says so
// in one line on stderr and ends with status 1.
#include <QApplication>
#include <QString>

namespace platform {

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    // The title of the error boxes (the taskbar title of the class library).
    void setTitle(const QString& title) { title_ = title; }
    QString title() const { return title_; }
    bool notify(QObject* receiver, QEvent* event) override;

    // The error box of the platform; also used for exceptions that escape start-up.
    static void showException(const QString& message, const QString& title);

private:
    QString title_;
    bool showing_ = false; // an exception while its box is up is not shown again
};

} // namespace platform
