#include "app/shell.h"

#include <memory>

#include "app/window_icon.h"

namespace app {

int runMainWindow(Application& application, const std::function<void(TForm1&)>& whenShown) {
    application.setWindowIcon(applicationIcon());
    auto form = std::make_unique<TForm1>();
    Form1 = form.get();
    form->setWindowIcon(applicationIcon());
    form->show();
    form->activateWindow();
    if (whenShown) whenShown(*form);
    application.exec();
    form->hide();
    form.reset();
    Form1 = nullptr;
    return 0;
}

}  // namespace app
