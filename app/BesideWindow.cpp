/*
 * Runs the work on a second thread while a local event loop keeps the window's thread handling
 * events. The worker reaches back through blocking queued calls, both to ask for the stop flag and
 * to show progress, so these need that loop to be running. When the work ends, a posted quit
 * leaves the loop, and the join follows.
 */
#include "app/BesideWindow.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QProgressDialog>

#include <exception>
#include <thread>

void RunBesideWindow(QProgressDialog &dialog, const std::function<void(const StopAsked &)> &work)
{
    // Asked of the dialog on its own thread: its Cancel button, its cancel() and Escape all
    // show there.
    bool stop = false;
    const StopAsked stopAsked = [&dialog, &stop] {
        // Once a stop has been seen it stays, and the dialog isn't asked again.
        if (!stop)
            QMetaObject::invokeMethod(
                &dialog, [&dialog, &stop] { stop = dialog.wasCanceled(); },
                Qt::BlockingQueuedConnection);
        return stop;
    };
    dialog.setMinimumDuration(0);
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    if (dialog.windowModality() == Qt::NonModal)
        dialog.setWindowModality(Qt::WindowModal);
    dialog.show();

    QEventLoop loop;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work(stopAsked);
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it's carried
            // across the join.
            failure = std::current_exception();
        }
        // Queued, so that work finishing before loop.exec() has begun still ends the loop; a
        // direct quit() at that point would be lost.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    dialog.reset();
    dialog.hide();
    if (failure)
        std::rethrow_exception(failure);
}

void ShowOnWindowThread(QObject *context, const std::function<void()> &update)
{
    QMetaObject::invokeMethod(context, update, Qt::BlockingQueuedConnection);
}
