#pragma once

#include "ui/Component.h"

#include <memory>
#include <string>

class QApplication;
class TForm;

// Buttons of a message box, and the answer of its OK button.
inline constexpr unsigned MB_OK = 0x0;
inline constexpr int IDOK = 1;

// The program's one application object: it starts Qt, owns the forms, runs the message loop
// and shows message and error boxes. Application points at it while it lives.
class TApplication : public TComponent
{
public:
    TApplication();
    ~TApplication() override;

    // Starts Qt's widget application unless one runs already (tests make their own). Positions
    // and sizes stay in pixels: Qt's scaling by the screen's dots per inch is switched off.
    void Initialize();

    // Creates a form of class FormClass, owned by the application, stores it in reference and
    // then raises its OnCreate, before it is ever shown. The first form created is the main form.
    template<class FormClass> void CreateForm(FormClass *&reference)
    {
        auto *form = new FormClass(this);
        reference = form;
        if (mainForm == nullptr)
            mainForm = form;
        form->DoCreate();
    }

    // Shows the main form and runs the message loop until the last window has closed.
    void Run();

    // Shows a modal box with text, captioned caption, with an OK button (flags MB_OK), and waits
    // until the user closes it. Returns IDOK.
    int MessageBox(const std::string &text, const std::string &caption, unsigned flags = MB_OK);

    // Shows message in a modal box with an error icon and an OK button, titled with Title, and
    // waits until the user closes it. Without Qt running, writes it to standard error.
    void ShowException(const std::string &message);

    // The application's title: the executable's file name without its extension.
    const std::string &Title() const { return title; }

    TForm *MainForm() const { return mainForm; }

private:
    std::unique_ptr<QApplication> ownApplication;
    TForm *mainForm = nullptr;
    std::string title;
};

extern TApplication *Application;
