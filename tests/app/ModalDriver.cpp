#include "tests/app/ModalDriver.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

namespace {

SeenModal Describe(QWidget *modal)
{
    SeenModal modalSeen;
    modalSeen.className = QString::fromLatin1(modal->metaObject()->className());
    modalSeen.title = modal->windowTitle();
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        modalSeen.text = box->text();
        modalSeen.buttonCount = static_cast<int>(box->buttons().size());
        modalSeen.icon = box->icon();
    }
    if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
        if (auto *typeCombo = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"))) {
            for (int index = 0; index < typeCombo->count(); ++index)
                modalSeen.filters.append(typeCombo->itemText(index));
            modalSeen.selectedFilter = typeCombo->currentText();
        }
        if (auto *nameEdit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            modalSeen.text = nameEdit->text();
        modalSeen.defaultSuffix = dialog->defaultSuffix();
        modalSeen.directory = dialog->directory().absolutePath();
        modalSeen.acceptSave = dialog->acceptMode() == QFileDialog::AcceptSave;
        modalSeen.confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
    }
    return modalSeen;
}

} // namespace

ModalDriver::ModalDriver()
{
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, this, [this] { Poll(); });
    timer.start();
}

ModalDriver::~ModalDriver() = default;

void ModalDriver::Then(Answer answer)
{
    answers.push_back(std::move(answer));
}

void ModalDriver::Poll()
{
    // An answer may wait inside the modal's loop; the polls that come meanwhile stay out.
    if (answering)
        return;
    QWidget *modal = QApplication::activeModalWidget();
    // A progress dialog asks nothing: the work under it goes on (a test cancels it itself).
    if (modal == nullptr || !modal->isVisible() ||
        qobject_cast<QProgressDialog *>(modal) != nullptr)
        return;
    answering = true;
    seen.push_back(Describe(modal));
    if (answers.empty()) {
        ++unexpectedCount;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
    } else {
        Answer answer = std::move(answers.front());
        answers.pop_front();
        answer(modal);
        // An answer that failed part way must not leave the test waiting on an open modal.
        if (modal->isVisible()) {
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
        }
    }
    answering = false;
}

ModalDriver::Answer ModalDriver::TypePath(const QString &path)
{
    return [path](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY2(dialog != nullptr, "a file dialog was expected");
        auto *nameEdit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(nameEdit != nullptr);
        // A file still selected in the dialog's list (the one chosen the time before) wins over
        // the typed name, and typing deselects it only while the name field has the focus,
        // which a busy machine may not have given it yet: as a user's typing would, the field
        // takes the focus, and nothing stays selected.
        for (auto *view : dialog->findChildren<QAbstractItemView *>())
            if (view->selectionModel() != nullptr)
                view->selectionModel()->clearSelection();
        nameEdit->setFocus(Qt::OtherFocusReason);
        // The whole path at once: typing key by key would let the completer's popup take keys.
        nameEdit->setText(path);
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons != nullptr);
        QPushButton *acceptButton = buttons->button(dialog->acceptMode() == QFileDialog::AcceptSave
                                                        ? QDialogButtonBox::Save
                                                        : QDialogButtonBox::Open);
        QVERIFY(acceptButton != nullptr);
        QVERIFY(acceptButton->isEnabled());
        QTest::mouseClick(acceptButton, Qt::LeftButton);
    };
}

ModalDriver::Answer ModalDriver::TypePathWithFilter(const QString &filterName, const QString &path)
{
    return [filterName, path](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY2(dialog != nullptr, "a file dialog was expected");
        auto *typeCombo = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        QVERIFY(typeCombo != nullptr);
        const int index = typeCombo->findText(filterName);
        QVERIFY(index >= 0);
        typeCombo->setCurrentIndex(index);
        TypePath(path)(modal);
    };
}

ModalDriver::Answer ModalDriver::Cancel()
{
    return [](QWidget *modal) {
        auto *dialog = qobject_cast<QDialog *>(modal);
        QVERIFY(dialog != nullptr);
        dialog->reject();
    };
}

ModalDriver::Answer ModalDriver::PressOk()
{
    return [](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY2(box != nullptr, "a message box was expected");
        QAbstractButton *ok = box->button(QMessageBox::Ok);
        QVERIFY(ok != nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
    };
}

ModalDriver::Answer ModalDriver::PressButton(int standardButton)
{
    return [standardButton](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY2(box != nullptr, "a message box was expected");
        QAbstractButton *button =
            box->button(static_cast<QMessageBox::StandardButton>(standardButton));
        QVERIFY2(button != nullptr, "the message box lacks the button asked for");
        QTest::mouseClick(button, Qt::LeftButton);
    };
}

ModalDriver::Answer ModalDriver::WhileOpen(std::function<void()> check, Answer then)
{
    return [check, then](QWidget *modal) {
        check();
        then(modal);
    };
}
