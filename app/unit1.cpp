#include "app/unit1.h"

#include <QFont>
#include <QPalette>
#include <QVBoxLayout>

#include "app/guarded_call.h"
#include "app/picture_files.h"
#include "app/progress_bar_sink.h"
#include "mosaic/conversion.h"
#include "mosaic/mosaic_settings.h"
#include "picture_io/save_picture.h"
#include "picture_io/t_bitmap.h"
#include "tiles/start_up.h"

namespace app {

platform::Raster WorkBitmap;
platform::Raster ResultBitmap;
tiles::TileTable TileTable;
platform::Random RandomGenerator;
TForm1* Form1 = nullptr;

namespace {

const QString kSaveFilter = QStringLiteral("JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg");
const QString kCreditText = QStringLiteral("Quorvex turns pictures into mosaics of green glyphs");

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

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Quorvex"));
    // The designed face where the system has it, else the nearest sans faces with its
    // metrics (Liberation Sans and Arimo measure like Arial), else any sans face.
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                      QStringLiteral("Arial"), QStringLiteral("Helvetica")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    setFont(font);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    scroller_ = new QScrollArea(this);
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setFocusPolicy(Qt::NoFocus);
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
    scroller_->setWidget(clientArea_);
    wireHandlers();

    resize(kClientWidth, kClientHeight);
    move(kDesignedLeft, kDesignedTop);
    Button1->setFocus(Qt::OtherFocusReason);

    runGuarded([this] { FormCreate(this); });
}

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
    OpenPictureDialog1 = std::make_unique<TOpenPictureDialog>(openDialogFilter(), this);
    SavePictureDialog1 = std::make_unique<TSavePictureDialog>(kSaveFilter, this);

    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Button3);
    setTabOrder(Button3, RadioGroup1->item(0));
    setTabOrder(RadioGroup1->item(2), RadioGroup2->item(0));
    setTabOrder(RadioGroup2->item(2), RadioGroup3->item(0));
    setTabOrder(RadioGroup3->item(2), TrackBar1);
}

void TForm1::wireHandlers() {
    QObject::connect(Button1, &QPushButton::clicked, this, [this] { runGuarded([this] { Button1Click(Button1); }); });
    QObject::connect(Button2, &QPushButton::clicked, this, [this] { runGuarded([this] { Button2Click(Button2); }); });
    QObject::connect(Button3, &QPushButton::clicked, this, [this] { runGuarded([this] { Button3Click(Button3); }); });
}

void TForm1::FormCreate(QObject*) {
    tiles::formCreate(WorkBitmap, ResultBitmap, TileTable, RandomGenerator);
}

void TForm1::FormDestroy(QObject*) {
    tiles::formDestroy(TileTable, ResultBitmap, WorkBitmap);
}

void TForm1::Button1Click(QObject*) {
    if (OpenPictureDialog1->Execute()) openPictureFile(Image1->Picture(), OpenPictureDialog1->FileName);
    ProgressBar1->setPosition(0);
}

void TForm1::Button2Click(QObject*) {
    const auto settings = mosaic::MosaicSettings::fromItemIndices(RadioGroup1->itemIndex(), RadioGroup2->itemIndex(),
                                                                  RadioGroup3->itemIndex());
    ProgressBarSink progress(*ProgressBar1);
    platform::Raster result = mosaic::convertToMosaic(settings, Image1->graphic(), WorkBitmap, ResultBitmap,
                                                      TileTable, RandomGenerator, progress);
    Image2->setGraphic(std::make_unique<picture_io::TBitmap>(std::move(result)));
}

void TForm1::Button3Click(QObject*) {
    ProgressBar1->setPosition(0);
    if (!SavePictureDialog1->Execute()) return;
    const int quality = TrackBar1->position();
    const auto* result = dynamic_cast<const platform::RasterGraphic*>(Image2->graphic());
    picture_io::savePicture(result ? &result->raster() : nullptr, systemFileName(SavePictureDialog1->FileName), quality);
}

}  // namespace app
