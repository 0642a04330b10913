#pragma once

// Answers the modal dialogs and message boxes that the code under test opens. They run event
// loops of their own, so the driver polls QApplication::activeModalWidget() from a timer and
// gives each modal that shows the next answer in line, recording what it saw.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <vector>

class QWidget;
class QFileDialog;

// What a modal showed when it was answered.
struct SeenModal
{
    QString className;   // "QFileDialog" or "QMessageBox"
    QString title;       // window title
    QString text;        // message box text; file dialog: the name field on opening
    int buttonCount = 0; // message box buttons
    int icon = 0;        // message box icon (QMessageBox::Icon)
    QStringList filters; // file dialog: the filter names as shown
    QString selectedFilter;
    QString defaultSuffix;
    QString directory; // file dialog: folder shown on opening
    bool acceptSave = false;
    bool confirmsOverwrite = true;
};

class ModalDriver : public QObject
{
public:
    using Answer = std::function<void(QWidget *modal)>;

    ModalDriver();
    ~ModalDriver() override;

    // Queues the answer for the next modal that shows.
    void Then(Answer answer);

    // Answers: type path into a file dialog's name field and accept it; cancel a file dialog;
    // pick a filter by its shown name, then type path; press OK in a message box.
    static Answer TypePath(const QString &path);
    static Answer TypePathWithFilter(const QString &filterName, const QString &path);
    static Answer Cancel();
    static Answer PressOk();
    // Press the message box's standard button (QMessageBox::StandardButton) of that role.
    static Answer PressButton(int standardButton);
    // Runs check while the modal stays open, then answers with then.
    static Answer WhileOpen(std::function<void()> check, Answer then);

    const std::vector<SeenModal> &Seen() const { return seen; }
    // Modals that showed with no answer left (they were cancelled).
    int Unexpected() const { return unexpectedCount; }
    bool AllAnswered() const { return answers.empty(); }

private:
    void Poll();

    QTimer timer;
    std::deque<Answer> answers;
    std::vector<SeenModal> seen;
    int unexpectedCount = 0;
    bool answering = false;
};
