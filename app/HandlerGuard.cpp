/*
 * Turns a caught exception into text and reports it, in a modal box when a QApplication exists and
 * on standard error when there is none to show widgets.
 */
#include "app/HandlerGuard.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

void ShowExceptionBox(const std::string &message)
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                     message.c_str());
        return;
    }
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    QString::fromStdString(message), QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void ShowException(std::exception_ptr exception)
{
    std::string message;
    try {
        // Rethrowing gives access to the held object by its type. The pointer must not be null, as
        // rethrowing a null one is undefined.
        std::rethrow_exception(exception);
    } catch (const std::exception &caught) {
        message = caught.what();
    } catch (...) {
        // Any other kind shows with an empty message.
    }
    ShowExceptionBox(message);
}
