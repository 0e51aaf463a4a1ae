/*
 * Builds the main window and carries a picture from a file, through a conversion, to a saved file.
 * An opened picture goes into Image1; Button2Click turns Image1's graphic into a mosaic that
 * Image2 takes over, and Button3Click writes what Image2 holds. The conversion works on the
 * module-level rasters, tile table and random generator, which the constructor sets up through
 * FormCreate and the destructor releases through FormDestroy. Button clicks, shortcuts and dropped
 * or given files meet in the same few methods, and places_ carries the folders and names from one
 * dialog to the next.
 */
#include "app/unit1.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFont>
#include <QKeySequence>
#include <QMimeData>
#include <QPalette>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/dropped_file.h"
#include "app/guarded_call.h"
#include "app/mosaic_choices.h"
#include "app/picture_files.h"
#include "app/progress_bar_sink.h"
#include "app/wait_cursor.h"
#include "app/window_placement.h"
#include "mosaic/conversion.h"
#include "mosaic/mosaic_settings.h"
#include "picture_io/save_picture.h"
#include "picture_io/t_bitmap.h"
#include "tiles/start_up.h"

namespace app {

// One set for the whole process: a second TForm1 alive at the same time would set up and free
// these same objects under the first.
platform::Raster WorkBitmap;
platform::Raster ResultBitmap;
tiles::TileTable TileTable;
platform::Random RandomGenerator;
TForm1* Form1 = nullptr;

namespace {

const QString kSaveFilter = QStringLiteral("JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg");
const QString kCreditText = QStringLiteral("Quorvex turns pictures into mosaics of green glyphs");

// Returns the control in its own type, so createComponents can create, place and assign it in one
// expression.
template <typename Control>
Control* place(Control* control, int left, int top, int width, int height) {
    control->setGeometry(left, top, width, height);
    return control;
}

QLabel* fittedLabel(const QString& text, int left, int top, int height, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setFocusPolicy(Qt::NoFocus);
    label->move(left, top);
    label->resize(label->sizeHint().width(), height);
    return label;
}

// The desktop's keys for a standard command, and always the usual one.
QList<QKeySequence> keysFor(QKeySequence::StandardKey command, QKeySequence usual) {
    // Where the desktop binds no key to the command the list is empty and the usual key becomes
    // the only one; where it is already bound, the check keeps it from being listed twice.
    QList<QKeySequence> keys = QKeySequence::keyBindings(command);
    if (!keys.contains(usual)) keys.prepend(usual);
    return keys;
}

// Takes a drag as a copy when it carries one file of this machine and no dialog is open
// (a move would let the program it came from delete the file); the file, if taken.
std::optional<QString> takeDrop(QDropEvent& event) {
    // Enter, move and drop all pass through this same test, so what the drag shows on its way
    // agrees with what the drop will do.
    if (QApplication::activeModalWidget() || !(event.possibleActions() & Qt::CopyAction)) return std::nullopt;
    std::optional<QString> fileName = droppedFileName(*event.mimeData());
    if (fileName) {
        // The action is set before a plain accept(); acceptProposedAction() would take the
        // source's proposal instead, which may be a move.
        event.setDropAction(Qt::CopyAction);
        event.accept();
    }
    return fileName;
}

}  // namespace

// The order counts: the controls must exist before they are wired, and before Button1 takes the
// focus. FormCreate comes last and guarded, so its failure leaves a complete window, where an
// exception leaving the constructor would leave none.
TForm1::TForm1(QWidget* parent) : QWidget(parent), places_(firstDialogFolder()) {
    setWindowTitle(QStringLiteral("Quorvex"));
    // The designed face where the system has it, else the nearest sans faces with its
    // metrics (Liberation Sans and Arimo measure like Arial), else any sans face.
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                      QStringLiteral("Arial"), QStringLiteral("Helvetica")});
    font.setStyleHint(QFont::SansSerif);
    // Pixels, not points, because the controls are placed in pixels and the text has to keep its
    // proportion to them.
    font.setPixelSize(11);
    setFont(font);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    scroller_ = new QScrollArea(this);
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setFocusPolicy(Qt::NoFocus);
    // Not resizable, so the area keeps its fixed size and scrolls instead of being squeezed; the
    // top-left alignment keeps the controls in place when the window is larger.
    scroller_->setWidgetResizable(false);
    scroller_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroller_->viewport()->setBackgroundRole(QPalette::Button);
    scroller_->viewport()->setAutoFillBackground(true);
    clientArea_ = new QWidget;
    clientArea_->setFixedSize(kControlsWidth, kControlsHeight);
    clientArea_->setBackgroundRole(QPalette::Button);
    clientArea_->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroller_);

    createComponents();
    // The area was created without a parent; from here the scroller owns it, and with it the
    // controls.
    scroller_->setWidget(clientArea_);
    wireHandlers();
    wireShortcuts();
    setAcceptDrops(true);

    placeWindow(*this, {kDesignedLeft, kDesignedTop}, {kClientWidth, kClientHeight}, {kOuterWidth, kOuterHeight});
    Button1->setFocus(Qt::OtherFocusReason);

    runGuarded([this] { FormCreate(this); });
}

// The window disappears before its data is freed. The guard matters here, since an exception
// leaving a destructor ends the program. The controls still exist during FormDestroy, because Qt
// deletes child widgets only in the base destructor.
TForm1::~TForm1() {
    hide();
    runGuarded([this] { FormDestroy(this); });
}

void TForm1::createComponents() {
    QWidget* area = clientArea_;
    Image1 = place(new TImage(area), 8, 8, 209, 145);
    Image2 = place(new TImage(area), 8, 184, 593, 401);
    Label1 = fittedLabel(QStringLiteral("Compression quality"), 240, 120, 13, area);
    Label2 = fittedLabel(kCreditText, 8, 592, 13, area);
    Button1 = place(new TButton(QStringLiteral("Open"), area), 232, 8, 75, 25);
    Button2 = place(new TButton(QStringLiteral("Convert"), area), 232, 40, 75, 25);
    Button3 = place(new TButton(QStringLiteral("Save"), area), 232, 72, 75, 25);
    RadioGroup1 = place(new TRadioGroup(QStringLiteral("Symbol size"),
                                        {QStringLiteral("4x4"), QStringLiteral("8x8"), QStringLiteral("16x16")}, 1, area),
                        320, 8, 105, 105);
    RadioGroup2 = place(new TRadioGroup(QStringLiteral("Brightness"),
                                        {QStringLiteral("x1"), QStringLiteral("x2"), QStringLiteral("x4")}, 0, area),
                        432, 8, 65, 105);
    RadioGroup3 = place(new TRadioGroup(QStringLiteral("Final size"),
                                        {QStringLiteral("x1"), QStringLiteral("x2"), QStringLiteral("x4")}, 0, area),
                        504, 8, 105, 105);
    ProgressBar1 = place(new TProgressBar(area), 8, 160, 593, 17);
    TrackBar1 = place(new TTrackBar(80, area), 232, 136, 377, 17);
    TrackBar1->setAccessibleName(Label1->text());  // what the label beside it says
    OpenPictureDialog1 = std::make_unique<TOpenPictureDialog>(openDialogFilter(), this);
    SavePictureDialog1 = std::make_unique<TSavePictureDialog>(kSaveFilter, this);

    // Each call puts its second widget straight after its first, so the calls must follow the
    // chain. A group is entered at item 0 and left from item 2, the last of its three; a group
    // with more items needs a new exit index here.
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Button3);
    setTabOrder(Button3, RadioGroup1->item(0));
    setTabOrder(RadioGroup1->item(2), RadioGroup2->item(0));
    setTabOrder(RadioGroup2->item(2), RadioGroup3->item(0));
    setTabOrder(RadioGroup3->item(2), TrackBar1);
}

// The guard sits inside each slot because Qt does not support exceptions passing through its
// signal delivery.
void TForm1::wireHandlers() {
    QObject::connect(Button1, &QPushButton::clicked, this, [this] { runGuarded([this] { Button1Click(Button1); }); });
    QObject::connect(Button2, &QPushButton::clicked, this, [this] { runGuarded([this] { Button2Click(Button2); }); });
    QObject::connect(Button3, &QPushButton::clicked, this, [this] { runGuarded([this] { Button3Click(Button3); }); });
}

// Open and Save go through click(), so they take the buttons' guarded path and do nothing while
// the button is disabled. Several keys share one QShortcut, which reacts only while this window is
// the active one.
void TForm1::wireShortcuts() {
    const auto shortcut = [this](QKeySequence::StandardKey command, QKeySequence usual, auto action) {
        auto* key = new QShortcut(this);
        key->setKeys(keysFor(command, usual));
        key->setContext(Qt::WindowShortcut);
        QObject::connect(key, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence::Open, QKeySequence(Qt::CTRL | Qt::Key_O), [this] { Button1->click(); });
    shortcut(QKeySequence::Save, QKeySequence(Qt::CTRL | Qt::Key_S), [this] { Button3->click(); });
    shortcut(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { close(); });
}

bool TForm1::event(QEvent* event) {
    // Qt draws the focus mark only once a key has moved the focus; this window shows it
    // on "Open" from its first activation on.
    if (event->type() == QEvent::WindowActivate && !focusMarkShown_) {
        focusMarkShown_ = true;
        setAttribute(Qt::WA_KeyboardFocusChange);
        // The attribute alone repaints nothing, so the focused control is asked to draw itself
        // again.
        if (QWidget* focused = focusWidget()) focused->update();
    }
    return QWidget::event(event);
}

// Only stores the name and starts watching the area; eventFilter does the rest. A second call
// before the first paint replaces the name, and an empty name opens nothing.
void TForm1::openPictureWhenShown(const QString& fileName) {
    pictureWhenShown_ = fileName;
    clientArea_->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == clientArea_ && event->type() == QEvent::Paint && !pictureWhenShown_.isEmpty()) {
        // The filter is removed and the name emptied by the exchange below, so later paints cannot
        // open the file again. The paint itself still goes on to the area.
        clientArea_->removeEventFilter(this);
        // After the paint: an error box must not open inside it.
        QMetaObject::invokeMethod(
            this,
            [this, fileName = std::exchange(pictureWhenShown_, QString())] { runGuarded([&] { openGivenPicture(fileName); }); },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) { takeDrop(*event); }

void TForm1::dragMoveEvent(QDragMoveEvent* event) { takeDrop(*event); }

void TForm1::dropEvent(QDropEvent* event) {
    const std::optional<QString> fileName = takeDrop(*event);
    // The queued call carries its own copy of the name, as the event is gone by the time it runs.
    if (!fileName) return;
    // Opened once the drop is over, so the program the file came from is not kept
    // waiting while an error box is open.
    QMetaObject::invokeMethod(
        this, [this, name = *fileName] { runGuarded([&] { openGivenPicture(name); }); }, Qt::QueuedConnection);
}

// The dialog gets the name before the file is read, so a file that fails to open is still the one
// "Open" starts from next time.
void TForm1::openGivenPicture(const QString& fileName) {
    OpenPictureDialog1->FileName = fileName;
    openChosenPicture(fileName);
}

// An exception from openPictureFile skips the lines after it, so places_ hears of every name tried
// but of an opened picture only on success. Image2 is not touched: "Save" goes on writing the
// previous mosaic until the next conversion.
void TForm1::openChosenPicture(const QString& fileName) {
    places_.pictureNamed(fileName);
    openPictureFile(Image1->Picture(), fileName);
    places_.pictureOpened(fileName);
    ProgressBar1->setPosition(0);
}

void TForm1::FormCreate(QObject*) {
    tiles::formCreate(WorkBitmap, ResultBitmap, TileTable, RandomGenerator, tiles::standardSheetFolders());
}

void TForm1::FormDestroy(QObject*) { tiles::formDestroy(TileTable, ResultBitmap, WorkBitmap); }

void TForm1::Button1Click(QObject*) {
    OpenPictureDialog1->InitialDir = places_.openFolder(OpenPictureDialog1->FileName);
    if (OpenPictureDialog1->Execute())
        openChosenPicture(OpenPictureDialog1->FileName);
    else
        ProgressBar1->setPosition(0);
}

void TForm1::Button2Click(QObject*) {
    // Declared first, so it is destroyed last; on a failure the cursor is restored while the stack
    // unwinds, before the error is caught outside this handler.
    WaitCursor busy;
    const auto settings = mosaicSettingsOfItems(RadioGroup1->itemIndex(), RadioGroup2->itemIndex(), RadioGroup3->itemIndex());
    ProgressBarSink progress(*ProgressBar1);
    // The mosaic arrives as a separate raster, so when the conversion throws, Image2 keeps the one
    // it had.
    platform::Raster result =
        mosaic::convertToMosaic(settings, Image1->graphic(), WorkBitmap, ResultBitmap, TileTable, RandomGenerator, progress);
    Image2->setGraphic(std::make_unique<picture_io::TBitmap>(std::move(result)));
}

namespace {

// Null when the view has no graphic, one of another kind, or an empty raster. The pointer refers
// into the view's own graphic and is good only until that is replaced, so Button3Click asks again
// after the dialog instead of holding it.
const platform::Raster* resultPicture(TImage& view) {
    const auto* result = dynamic_cast<const platform::RasterGraphic*>(view.graphic());
    return result && !result->raster().empty() ? &result->raster() : nullptr;
}

}  // namespace

void TForm1::Button3Click(QObject*) {
    ProgressBar1->setPosition(0);
    // With nothing to save, say so before asking for a file name that cannot be used.
    if (!resultPicture(*Image2)) throw platform::Error(picture_io::kNothingToSaveMessage);
    SavePictureDialog1->FileName = places_.saveName(SavePictureDialog1->FileName);
    // The dialog starts in the folder of the proposed name, so /pictures/cat.jpg gives /pictures;
    // without a proposal it falls back to the folder for opening.
    SavePictureDialog1->InitialDir = SavePictureDialog1->FileName.isEmpty()
                                         ? places_.openFolder(QString())
                                         : QFileInfo(SavePictureDialog1->FileName).absolutePath();
    if (!SavePictureDialog1->Execute()) return;
    // Recorded before the write, so the chosen place is remembered even when saving fails.
    places_.resultSaved(SavePictureDialog1->FileName);
    const int quality = TrackBar1->position();
    // Set only now, so the dialog was shown with the normal cursor.
    WaitCursor busy;
    picture_io::savePicture(resultPicture(*Image2), systemFileName(SavePictureDialog1->FileName), quality);
}

}  // namespace app
