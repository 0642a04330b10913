// The program entry: starts the application object, creates the main window and runs the
// message loop. Reads no command line; always returns 0.
#include "app/UnitMain.h"

#include "ui/Application.h"

#include <exception>

int main()
{
    TApplication application;
    try {
        Application->Initialize();
        Application->CreateForm(FormMain);
        Application->Run();
    } catch (const std::exception &exception) {
        Application->ShowException(exception.what());
    } catch (...) {
        Application->ShowException("");
    }
    return 0;
}
