#pragma once

#include <memory>

#include <QLabel>
#include <QScrollArea>
#include <QWidget>

#include "app/controls.h"
#include "app/dialog_places.h"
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
constexpr int kControlsWidth = 609;  // the extent of the controls; smaller areas scroll
constexpr int kControlsHeight = 605;
constexpr int kDesignedLeft = 261;
constexpr int kDesignedTop = 80;
constexpr int kOuterWidth = 624;  // frame and title bar included
constexpr int kOuterHeight = 646;

// The main window, "Quorvex". Its fourteen components are created in the order of the
// design table, each at its place with its text and initial value; the controls keep
// their places when the window is resized, and scroll bars appear when it is smaller
// than their extent. It opens at its designed place and size, moved and then shrunk
// into the screen's available area when that does not hold them (a small screen, or a
// desktop scale that makes the design larger than the screen). Every handler runs under
// the shell's catch, so a failure ends the handler, reaches the error box, and the
// window goes on.
//
// Around the design, what a desktop user expects: Ctrl+O, Ctrl+S and Ctrl+Q (and the
// desktop's own keys for open, save and quit) press "Open", press "Save" and close the
// window; a picture file dropped onto the window, or named on the command line, opens
// as "Open" opens a chosen file; "Convert" and "Save" show a busy cursor while they
// work; the focus mark shows from the start.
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

    // Opens a file named outside the dialogs (dropped, or given on the command line) as
    // "Open" opens the file chosen in its dialog, which then offers it.
    void openGivenPicture(const QString& fileName);
    // Opens the file once the window has first been painted (the command line's file).
    void openPictureWhenShown(const QString& fileName);

    // The fixed-layout area inside the scroller that holds the controls.
    QWidget* clientArea() const { return clientArea_; }
    QScrollArea* scroller() const { return scroller_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createComponents();
    void wireHandlers();
    void wireShortcuts();
    void openChosenPicture(const QString& fileName);

    QScrollArea* scroller_;
    QWidget* clientArea_;
    DialogPlaces places_;
    QString pictureWhenShown_;
    bool focusMarkShown_ = false;
};

// The main window while the program runs, or nullptr.
extern TForm1* Form1;

}  // namespace app
