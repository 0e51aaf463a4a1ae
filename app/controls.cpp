#include "app/controls.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QToolTip>

namespace app {

TButton::TButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setAutoDefault(false);
    setDefault(false);
    setFocusPolicy(Qt::StrongFocus);
}

void TButton::keyPressEvent(QKeyEvent* event) {
    // Without auto-default a Qt push button ignores Enter; here it presses the button
    // that has the focus, and no other.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        animateClick();
        return;
    }
    QPushButton::keyPressEvent(event);
}

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int itemIndex, QWidget* parent)
    : QGroupBox(caption, parent), group_(this) {
    group_.setExclusive(true);
    for (int i = 0; i < items.size(); ++i) {
        auto* item = new QRadioButton(items[i], this);
        item->setFocusPolicy(Qt::StrongFocus);
        group_.addButton(item, i);
    }
    QObject::connect(&group_, &QButtonGroup::idToggled, this, [this](int, bool) { updateTabStops(); });
    setItemIndex(itemIndex);
}

void TRadioGroup::setItemIndex(int index) {
    if (QAbstractButton* item = group_.button(index)) item->setChecked(true);
    updateTabStops();
}

void TRadioGroup::updateTabStops() {
    // Tab enters the group at its selected item; the arrow keys move within it.
    for (QAbstractButton* item : group_.buttons()) item->setFocusPolicy(item->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    placeItems();
}

void TRadioGroup::placeItems() {
    // Items in one column below the caption, each in an equal share of the rest.
    const QList<QAbstractButton*> items = group_.buttons();
    if (items.isEmpty()) return;
    const int top = fontMetrics().height();
    const int left = 8;
    const int available = height() - top - 4;
    const int share = available / static_cast<int>(items.size());
    for (int i = 0; i < items.size(); ++i) {
        QAbstractButton* item = group_.button(i);
        const int itemHeight = std::min(share, item->sizeHint().height());
        const int itemWidth = std::min(item->sizeHint().width(), width() - left - 4);
        item->setGeometry(left, top + i * share + (share - itemHeight) / 2, itemWidth, itemHeight);
    }
}

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {
    if (QStyle* segmented = QStyleFactory::create(QStringLiteral("Windows"))) {
        segmented->setParent(this);
        setStyle(segmented);
    }
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
    setFocusPolicy(Qt::NoFocus);
}

void TProgressBar::setPosition(int position) {
    setValue(position);
    repaint();
}

void TProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    style()->drawControl(QStyle::CE_ProgressBarGroove, &option, &painter, this);
    const QRect contents = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
    const int range = maximum() - minimum();
    if (range <= 0 || contents.isEmpty()) return;
    constexpr int kGap = 2;
    const int unit = std::max(style()->pixelMetric(QStyle::PM_ProgressBarChunkWidth, &option, this), kGap + 1);
    const int filled = static_cast<int>(static_cast<qint64>(contents.width()) * (value() - minimum()) / range);
    const int chunks = (filled + unit - 1) / unit;
    painter.setClipRect(contents);
    for (int i = 0; i < chunks; ++i)
        painter.fillRect(contents.left() + i * unit, contents.top(), unit - kGap, contents.height(),
                         palette().brush(QPalette::Highlight));
}

TTrackBar::TTrackBar(int position, QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(1, 100);
    setValue(position);
    setSingleStep(1);
    setPageStep(2);
    setTickPosition(QSlider::TicksBelow);
    setTickInterval(1);
    setFocusPolicy(Qt::StrongFocus);
    // A drag reports each position as it goes; keys, clicks on the track and the wheel
    // report an action, after which the new position already stands.
    QObject::connect(this, &QAbstractSlider::sliderMoved, this, &TTrackBar::showValue);
    QObject::connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderMove) showValue(sliderPosition());
    });
}

void TTrackBar::showValue(int value) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect thumb = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The tip opens below and right of the point it is given, so the point lies above the thumb.
    constexpr int kLift = 40;
    constexpr int kShownMilliseconds = 1500;
    QToolTip::showText(mapToGlobal(QPoint(thumb.left(), thumb.top() - kLift)), QString::number(value), this, {},
                       kShownMilliseconds);
}

}  // namespace app
