#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStringList>

namespace app {

// A push button that is neither default nor cancel: Enter and Space press it only while
// it has the focus.
class TButton : public QPushButton {
public:
    TButton(const QString& text, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// A frame with a caption and one column of radio items spread evenly over its height.
// Exactly one item is selected at all times; the arrow keys move the selection.
class TRadioGroup : public QGroupBox {
public:
    TRadioGroup(const QString& caption, const QStringList& items, int itemIndex, QWidget* parent);

    int itemIndex() const { return group_.checkedId(); }
    void setItemIndex(int index);
    QAbstractButton* item(int index) const { return group_.button(index); }
    int itemCount() const { return static_cast<int>(group_.buttons().size()); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeItems();
    void updateTabStops();

    QButtonGroup group_;
};

// The progress bar, 0 to 100, drawn in segments. Every new position is painted before
// setPosition returns, so a long conversion shows it while it still runs.
class TProgressBar : public QProgressBar {
public:
    explicit TProgressBar(QWidget* parent);

    int position() const { return value(); }
    void setPosition(int position);

protected:
    // Qt 6's own styles draw the bar in one piece; the segments are drawn here, in the
    // frame and colours of the "Windows" style.
    void paintEvent(QPaintEvent* event) override;
};

// The quality slider: 1 to 100, ticks below at every value, page steps of 2. While the
// user drags it or moves it with keys, its value shows in a tooltip above the thumb;
// readers of the screen get the value from the slider itself.
class TTrackBar : public QSlider {
public:
    TTrackBar(int position, QWidget* parent);

    int position() const { return value(); }

private:
    void showValue(int value);
};

}  // namespace app
