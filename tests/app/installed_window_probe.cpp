// The window's program as installed, with its boxes written out instead of shown: copied
// beside the installed programs, it finds the sheets from its own file as they do.
// Started as: installed_window_probe PICTURE (offscreen). It opens PICTURE, presses
// "Convert", prints each error box's text on a line of its own and the number of green
// pixels in the result, and closes the window. Exit status 0 when it ran to its end.
#include <QPushButton>

#include <cstdio>
#include <vector>

#include "app/application.h"
#include "app/error_box.h"
#include "app/guarded_call.h"
#include "app/shell.h"
#include "platform/graphic.h"

namespace {

class PrintedBoxes : public app::ErrorBoxSink {
public:
    void show(const QString&, const QString& text) override { std::printf("box: %s\n", text.toUtf8().constData()); }
};

// Pixels whose green stands above red and blue: the tinted glyphs (a mosaic drawn without
// tiles stays white).
long greenPixels(const app::TImage& view) {
    const auto* result = dynamic_cast<const platform::RasterGraphic*>(view.graphic());
    if (!result) return -1;
    long green = 0;
    const platform::Raster& raster = result->raster();
    for (int x = 0; x < raster.width(); ++x)
        for (int y = 0; y < raster.height(); ++y) {
            const platform::Color color = raster.pixel(x, y);
            if (platform::greenOf(color) > platform::redOf(color) + 32 && platform::greenOf(color) > platform::blueOf(color) + 32)
                ++green;
        }
    return green;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: installed_window_probe PICTURE\n");
        return 2;
    }
    app::Application application(argc, argv);
    PrintedBoxes boxes;
    app::ScopedErrorBoxSink printed(boxes);
    const QString picture = app::pictureFromCommandLine(application.arguments());
    return app::runMainWindow(application, {}, [&](app::TForm1& form) {
        QMetaObject::invokeMethod(
            &form,
            [&form, picture] {
                app::runGuarded([&] { form.openGivenPicture(picture); });
                form.Button2->click();
                std::printf("green pixels: %ld\n", greenPixels(*form.Image2));
                std::fflush(stdout);
                form.close();
            },
            Qt::QueuedConnection);
    });
}
