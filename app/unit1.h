#pragma once

#include <memory>

#include <QLabel>
#include <QScrollArea>
#include <QWidget>

#include "app/controls.h"
#include "app/file_dialogs.h"
#include "app/picture_view.h"
#include "platform/random.h"
#include "platform/raster.h"
#include "tiles/tile_table.h"

namespace app {

// The program-wide objects: created by FormCreate, freed by FormDestroy, alive exactly as
// long as the window. They live here, at module level, and are handed to the layers
// below as parameters.
extern platform::Raster WorkBitmap;
extern platform::Raster ResultBitmap;
extern tiles::TileTable TileTable;
extern platform::Random RandomGenerator;

// The client area's design: places and sizes in pixels at 96 dots per inch.
constexpr int kClientWidth = 616;
constexpr int kClientHeight = 612;
constexpr int kControlsWidth = 609;   // the extent of the controls; smaller areas scroll
constexpr int kControlsHeight = 605;
constexpr int kDesignedLeft = 261;
constexpr int kDesignedTop = 80;

// The main window, "Quorvex". Its fourteen components are created in the order of the
// design table, each at its place with its text and initial value; the controls keep
// their places when the window is resized, and scroll bars appear when it is smaller
// than their extent. Every handler runs under the shell's catch, so a failure ends the
// handler, reaches the error box, and the window goes on.
class TForm1 : public QWidget {
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The components, in their declaration order.
    TImage* Image1;
    TButton* Button1;
    TButton* Button2;
    std::unique_ptr<TOpenPictureDialog> OpenPictureDialog1;
    TButton* Button3;
    std::unique_ptr<TSavePictureDialog> SavePictureDialog1;
    TImage* Image2;
    TRadioGroup* RadioGroup1;
    TRadioGroup* RadioGroup2;
    TRadioGroup* RadioGroup3;
    TProgressBar* ProgressBar1;
    TTrackBar* TrackBar1;
    QLabel* Label1;
    QLabel* Label2;

    // The handlers, in their declaration order; none uses its sender.
    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);
    void FormCreate(QObject* Sender);
    void Button3Click(QObject* Sender);
    void FormDestroy(QObject* Sender);

    // The fixed-layout area inside the scroller that holds the controls.
    QWidget* clientArea() const { return clientArea_; }
    QScrollArea* scroller() const { return scroller_; }

private:
    void createComponents();
    void wireHandlers();

    QScrollArea* scroller_;
    QWidget* clientArea_;
};

// The main window while the program runs, or nullptr.
extern TForm1* Form1;

}  // namespace app
