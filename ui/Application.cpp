#include "ui/Application.h"

#include "ui/Event.h"
#include "ui/Form.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

TApplication *Application = nullptr;

namespace {

// The arguments Qt is started with: the program's path and nothing else. The program reads no
// command line; Qt keeps referring to these for the application's whole life.
int qtArgumentCount = 1;
std::string qtProgramPath;
char *qtArguments[] = {nullptr, nullptr};

std::string ExecutablePath()
{
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("application") : path.string();
}

QWidget *ActiveWindowOrMain(const TForm *mainForm)
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    return mainForm != nullptr ? mainForm->Handle() : nullptr;
}

} // namespace

TApplication::TApplication()
    : TComponent(nullptr)
{
    Application = this;
    if (QCoreApplication::instance() != nullptr)
        title = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toStdString();
    else
        title = std::filesystem::path(ExecutablePath()).stem().string();
}

TApplication::~TApplication()
{
    // The forms go first, while Qt still runs.
    DestroyComponents();
    ownApplication.reset();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qtProgramPath = ExecutablePath();
    qtArguments[0] = qtProgramPath.data();
    ownApplication = std::make_unique<QApplication>(qtArgumentCount, qtArguments);
}

void TApplication::Run()
{
    if (mainForm != nullptr)
        mainForm->Show();
    QApplication::exec();
}

int TApplication::MessageBox(const std::string &text, const std::string &caption, unsigned flags)
{
    static_cast<void>(flags); // MB_OK is the only kind the program asks for
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok, ActiveWindowOrMain(mainForm));
    box.exec();
    return IDOK;
}

void TApplication::ShowException(const std::string &message)
{
    if (QCoreApplication::instance() == nullptr) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
        return;
    }
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title),
                    QString::fromStdString(message), QMessageBox::Ok, ActiveWindowOrMain(mainForm));
    box.exec();
}

void HandleEventException(std::exception_ptr exception)
{
    std::string message;
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception &caught) {
        message = caught.what();
    } catch (...) {
        // An exception of any other kind is shown with an empty message.
    }
    if (Application != nullptr)
        Application->ShowException(message);
    else
        std::fprintf(stderr, "%s\n", message.c_str());
}
